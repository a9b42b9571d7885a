// The zip archives of .xlsx files, loaded at the first .xlsx read or written.
#include <zip.h>

#include "platform/dynlib/dynlib.h"

// Every entry point the program calls: result, name, parameters, arguments.
#define LIBZIP_ENTRIES(X)                                                                        \
    X(int, zip_close, (zip_t * za), (za))                                                        \
    X(void, zip_discard, (zip_t * za), (za))                                                     \
    X(int, zip_error_code_zip, (const zip_error_t* ze), (ze))                                    \
    X(void, zip_error_fini, (zip_error_t * ze), (ze))                                            \
    X(void, zip_error_init, (zip_error_t * ze), (ze))                                            \
    X(void, zip_error_init_with_code, (zip_error_t * ze, int code), (ze, code))                  \
    X(const char*, zip_error_strerror, (zip_error_t * ze), (ze))                                 \
    X(int, zip_fclose, (zip_file_t * zf), (zf))                                                  \
    X(zip_int64_t, zip_file_add,                                                                 \
      (zip_t * za, const char* name, zip_source_t* source, zip_flags_t flags),                   \
      (za, name, source, flags))                                                                 \
    X(const char*, zip_file_strerror, (zip_file_t * zf), (zf))                                   \
    X(zip_error_t*, zip_file_get_error, (zip_file_t * zf), (zf))                                 \
    X(int, zip_file_set_encryption,                                                              \
      (zip_t * za, zip_uint64_t index, zip_uint16_t method, const char* password),               \
      (za, index, method, password))                                                             \
    X(zip_file_t*, zip_fopen_index, (zip_t * za, zip_uint64_t index, zip_flags_t flags),         \
      (za, index, flags))                                                                        \
    X(zip_file_t*, zip_fopen_index_encrypted,                                                    \
      (zip_t * za, zip_uint64_t index, zip_flags_t flags, const char* password),                 \
      (za, index, flags, password))                                                              \
    X(zip_error_t*, zip_get_error, (zip_t * za), (za))                                           \
    X(zip_int64_t, zip_get_num_entries, (zip_t * za, zip_flags_t flags), (za, flags))            \
    X(zip_t*, zip_open, (const char* path, int flags, int* errorp), (path, flags, errorp))       \
    X(zip_int64_t, zip_fread, (zip_file_t * zf, void* buf, zip_uint64_t n), (zf, buf, n))        \
    X(zip_int64_t, zip_name_locate, (zip_t * za, const char* name, zip_flags_t flags),           \
      (za, name, flags))                                                                         \
    X(zip_t*, zip_open_from_source, (zip_source_t * zs, int flags, zip_error_t* ze),             \
      (zs, flags, ze))                                                                           \
    X(zip_source_t*, zip_source_buffer,                                                          \
      (zip_t * za, const void* data, zip_uint64_t len, int freep), (za, data, len, freep))       \
    X(zip_source_t*, zip_source_buffer_create,                                                   \
      (const void* data, zip_uint64_t len, int freep, zip_error_t* ze), (data, len, freep, ze))  \
    X(int, zip_source_close, (zip_source_t * zs), (zs))                                          \
    X(zip_source_t*, zip_source_file,                                                            \
      (zip_t * za, const char* fname, zip_uint64_t start, zip_int64_t len),                      \
      (za, fname, start, len))                                                                   \
    X(void, zip_source_free, (zip_source_t * zs), (zs))                                          \
    X(void, zip_source_keep, (zip_source_t * zs), (zs))                                          \
    X(int, zip_source_open, (zip_source_t * zs), (zs))                                           \
    X(zip_int64_t, zip_source_read, (zip_source_t * zs, void* data, zip_uint64_t len),           \
      (zs, data, len))                                                                           \
    X(int, zip_source_stat, (zip_source_t * zs, zip_stat_t * st), (zs, st))                      \
    X(int, zip_set_file_compression,                                                             \
      (zip_t * za, zip_uint64_t index, zip_int32_t method, zip_uint32_t flags),                  \
      (za, index, method, flags))                                                                \
    X(int, zip_stat_index, (zip_t * za, zip_uint64_t index, zip_flags_t flags, zip_stat_t * st), \
      (za, index, flags, st))                                                                    \
    X(void, zip_stat_init, (zip_stat_t * st), (st))                                              \
    X(const char*, zip_strerror, (zip_t * za), (za))

// A call such as zip_discard(za) finds this library through the type of k_zip_discard, asks it for
// entry 1 and passes za on unchanged. The name strings and the indexes come from the same list, so
// a new function needs one X line with the signature of zip.h and nothing else. LibZip().Open()
// must succeed first, since zero means something in libzip's own terms: from zip_close or
// zip_stat_index it is success, from zip_fread the end of the data and from zip_name_locate the
// first file of the archive. Entries that return nothing, such as zip_error_init, would leave
// their argument untouched.
DYNLIB_LIBRARY(LibZip, LIBZIP_ENTRIES, APP_LIBZIP_FILE, "APP_LIBZIP")
