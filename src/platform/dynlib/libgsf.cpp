// The container of the .xls files and the parts of GLib it is used through, loaded at the first
// .xls export.
// glib's headers use `signals` as a name, which Qt defines as a keyword: they come first.
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>

#include "platform/dynlib/dynlib.h"

// Every entry point the program calls, by library: result, name, parameters, arguments.
#define LIBGSF_ENTRIES(X)                                                                     \
    X(GsfOutfile*, gsf_outfile_msole_new, (GsfOutput * sink), (sink))                         \
    X(GsfOutput*, gsf_outfile_new_child,                                                      \
      (GsfOutfile * outfile, char const* name, gboolean is_dir), (outfile, name, is_dir))     \
    X(gboolean, gsf_output_close, (GsfOutput * output), (output))                             \
    X(GType, gsf_output_get_type, (void), ())                                                 \
    X(gboolean, gsf_output_seek, (GsfOutput * output, gsf_off_t offset, GSeekType whence),    \
      (output, offset, whence))                                                               \
    X(GsfOutput*, gsf_output_stdio_new_FILE,                                                  \
      (char const* filename, FILE* file, gboolean keep_open), (filename, file, keep_open))    \
    X(gboolean, gsf_output_write, (GsfOutput * output, size_t num_bytes, guint8 const* data), \
      (output, num_bytes, data))
#define GOBJECT_ENTRIES(X)                                                                      \
    X(void, g_object_unref, (gpointer object), (object))                                        \
    X(GTypeInstance*, g_type_check_instance_cast, (GTypeInstance * instance, GType iface_type), \
      (instance, iface_type))
#define GLIB_ENTRIES(X) X(void, g_error_free, (GError * error), (error))

DYNLIB_LIBRARY(LibGsf, LIBGSF_ENTRIES, APP_LIBGSF_FILE, "APP_LIBGSF")
DYNLIB_LIBRARY(LibGObject, GOBJECT_ENTRIES, APP_LIBGOBJECT_FILE, nullptr)
DYNLIB_LIBRARY(LibGLib, GLIB_ENTRIES, APP_LIBGLIB_FILE, nullptr)
