// Deflate for the .xlsx exports, loaded at the first .xlsx export.
#include <zlib.h>

#include "platform/dynlib/dynlib.h"

// Every entry point the program calls: result, name, parameters, arguments.
#define LIBZ_ENTRIES(X)                                                                   \
    X(int, deflateInit2_,                                                                 \
      (z_streamp strm, int level, int method, int windowBits, int memLevel, int strategy, \
       const char* version, int stream_size),                                             \
      (strm, level, method, windowBits, memLevel, strategy, version, stream_size))        \
    X(int, deflate, (z_streamp strm, int flush), (strm, flush))                           \
    X(int, deflateEnd, (z_streamp strm), (strm))                                          \
    X(uLong, deflateBound, (z_streamp strm, uLong sourceLen), (strm, sourceLen))          \
    X(uLong, crc32, (uLong crc, const Bytef* buf, uInt len), (crc, buf, len))

DYNLIB_LIBRARY(LibZ, LIBZ_ENTRIES, APP_LIBZ_FILE, "APP_LIBZ")
