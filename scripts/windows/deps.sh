#!/usr/bin/env bash
# Cross-builds the program's libraries for Windows x86-64 into PREFIX: SQLite, libgsf (with GLib,
# libxml2, libffi, pcre2 and small intl/iconv/charset DLLs), mdbtools, freexl, libzip, libpq
# (with OpenSSL) and libxlsxwriter (for the tests only).
# Usage: deps.sh PREFIX   (called by build.sh; its text is part of the cache key of PREFIX)
source "$(dirname "$0")/common.sh"
P=${1:?prefix}
B=$WIN_WORK/deps
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix AR=$HOST-gcc-ar-posix RANLIB=$HOST-gcc-ranlib-posix
export PKG_CONFIG_LIBDIR="$P/lib/pkgconfig:/usr/$HOST/lib/pkgconfig" PKG_CONFIG_PATH=
export CPPFLAGS="-I$P/include" LDFLAGS="-L$P/lib"
rm -rf "$P" "$B"
mkdir -p "$B" "$P"/{bin,lib/pkgconfig,include,licenses}

license() { # name file...: the licence texts shipped beside the DLLs
    mkdir -p "$P/licenses/$1"
    cp "${@:2}" "$P/licenses/$1/"
}

autoconf_build() { # name srcdir configure-args...
    local name=$1 src=$2
    shift 2
    mkdir -p "$B/$name"
    cd "$B/$name"
    "$src/configure" --host=$HOST --prefix="$P" "$@"
    make -j"$JOBS"
    make install
}

sqlite() { # the amalgamation is generated on the host (needs tclsh), then compiled to one DLL
    local src=$WIN_SRC/sqlite3-3.40.1
    mkdir -p "$B/sqlite"
    cd "$B/sqlite"
    CC=gcc AR=ar RANLIB=ranlib "$src/configure" --disable-tcl >/dev/null
    make -j"$JOBS" sqlite3.c >/dev/null
    # FTS5: the find window's trigram index (a schema step), as Debian's SQLite has it.
    $CC -O2 -DSQLITE_API='__declspec(dllexport)' -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS5 \
        -shared sqlite3.c -o "$P/bin/libsqlite3-0.dll" -Wl,--out-implib,"$P/lib/libsqlite3.dll.a"
    cp sqlite3.h "$P/include/"
    printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\nName: SQLite\nDescription: SQL database engine\nVersion: 3.40.1\nLibs: -L${libdir} -lsqlite3\nCflags: -I${includedir}\n' \
        "$P" >"$P/lib/pkgconfig/sqlite3.pc"
    license sqlite "$src/LICENSE.md"
}

libffi() {
    autoconf_build libffi "$WIN_SRC/libffi-3.4.4" --disable-static --enable-shared --disable-docs
    license libffi "$WIN_SRC/libffi-3.4.4/LICENSE"
}

pcre2() {
    autoconf_build pcre2 "$WIN_SRC/pcre2-10.42" --disable-static --enable-shared --enable-unicode
    license pcre2 "$WIN_SRC/pcre2-10.42/LICENCE"
}

libxml2() { # keeps its HTTP client: libgsf's gsf-input-http needs it
    autoconf_build libxml2 "$WIN_SRC/libxml2-2.9.14" --disable-static --enable-shared \
        --without-python --without-iconv --without-lzma --with-zlib --without-icu
    license libxml2 "$WIN_SRC/libxml2-2.9.14/Copyright"
}

intl() { # GLib needs libintl and there is no MinGW gettext in Debian; the program never uses
    # GLib's translations: the message ids are returned as they are. A DLL, because libtool
    # builds no DLL of libgsf over a static archive.
    mkdir -p "$B/intl"
    cd "$B/intl"
    cat >"$P/include/libintl.h" <<'EOH'
#ifndef LIBINTL_STUB_H
#define LIBINTL_STUB_H
#ifdef __cplusplus
extern "C" {
#endif
char *gettext(const char *msgid) __attribute__((format_arg(1)));
char *dgettext(const char *domain, const char *msgid) __attribute__((format_arg(2)));
char *dcgettext(const char *domain, const char *msgid, int category) __attribute__((format_arg(2)));
char *ngettext(const char *msgid, const char *plural, unsigned long n) __attribute__((format_arg(1), format_arg(2)));
char *dngettext(const char *domain, const char *msgid, const char *plural, unsigned long n) __attribute__((format_arg(2), format_arg(3)));
char *dcngettext(const char *domain, const char *msgid, const char *plural, unsigned long n, int category) __attribute__((format_arg(2), format_arg(3)));
char *textdomain(const char *domain);
char *bindtextdomain(const char *domain, const char *dir);
char *bind_textdomain_codeset(const char *domain, const char *codeset);
#ifdef __cplusplus
}
#endif
#endif
EOH
    cat >intl.c <<'EOC'
#include <libintl.h>
char *gettext(const char *m) { return (char *)m; }
char *dgettext(const char *d, const char *m) { (void)d; return (char *)m; }
char *dcgettext(const char *d, const char *m, int c) { (void)d; (void)c; return (char *)m; }
char *ngettext(const char *m, const char *p, unsigned long n) { return (char *)(n == 1 ? m : p); }
char *dngettext(const char *d, const char *m, const char *p, unsigned long n) { (void)d; return (char *)(n == 1 ? m : p); }
char *dcngettext(const char *d, const char *m, const char *p, unsigned long n, int c) { (void)d; (void)c; return (char *)(n == 1 ? m : p); }
char *textdomain(const char *d) { return (char *)(d ? d : "messages"); }
char *bindtextdomain(const char *d, const char *dir) { (void)d; return (char *)dir; }
char *bind_textdomain_codeset(const char *d, const char *c) { (void)d; return (char *)c; }
EOC
    $CC $CPPFLAGS -O2 -shared intl.c -o "$P/bin/libintl-8.dll" -Wl,--out-implib,"$P/lib/libintl.dll.a"
}

iconv() { # no GNU libiconv for MinGW in Debian: GLib's win_iconv.c (iconv over the Win32 code
    # page calls) as a DLL, and libcharset's one call over GetACP()
    mkdir -p "$B/iconv"
    cd "$B/iconv"
    printf '#ifndef ICONV_H\n#define ICONV_H\n#include <stddef.h>\n#ifdef __cplusplus\nextern "C" {\n#endif\ntypedef void *iconv_t;\niconv_t iconv_open(const char *tocode, const char *fromcode);\nint iconv_close(iconv_t cd);\nsize_t iconv(iconv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft);\n#ifdef __cplusplus\n}\n#endif\n#endif\n' \
        >"$P/include/iconv.h"
    $CC -O2 -DMAKE_DLL -shared "$WIN_SRC/glib-2.74.6/glib/win_iconv.c" -o "$P/bin/libiconv-2.dll" \
        -Wl,--out-implib,"$P/lib/libiconv.dll.a"
    printf '#ifndef LOCALCHARSET_H\n#define LOCALCHARSET_H\nconst char *locale_charset(void);\n#endif\n' \
        >"$P/include/localcharset.h"
    printf '#include <windows.h>\n#include <stdio.h>\nconst char *locale_charset(void) { static char b[16]; snprintf(b, sizeof b, "CP%%u", GetACP()); return b; }\n' >charset.c
    $CC -O2 -shared charset.c -o "$P/bin/libcharset-1.dll" -Wl,--out-implib,"$P/lib/libcharset.dll.a"
}

glib() { # meson; no downloads: libffi, pcre2 and intl come from the prefix
    cat >"$B/meson-cross.ini" <<EOC
[binaries]
c = '$HOST-gcc-posix'
cpp = '$HOST-g++-posix'
ar = '$HOST-gcc-ar-posix'
strip = '$HOST-strip'
windres = '$HOST-windres'
pkgconfig = 'pkg-config'
exe_wrapper = 'wine'
[properties]
pkg_config_libdir = '$P/lib/pkgconfig:/usr/$HOST/lib/pkgconfig'
[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOC
    # its configure runs test programs through Wine: a Wine prefix of the build's own
    WINEPREFIX=$B/wine WINEDEBUG=-all meson setup "$B/glib" "$WIN_SRC/glib-2.74.6" \
        --cross-file "$B/meson-cross.ini" --prefix "$P" --buildtype release --wrap-mode nodownload \
        -Dtests=false -Dinstalled_tests=false -Dnls=disabled -Dlibelf=disabled -Dman=false \
        -Dgtk_doc=false -Dxattr=false -Dlibmount=disabled -Dselinux=disabled -Ddtrace=false \
        -Dsystemtap=false -Dsysprof=disabled
    ninja -C "$B/glib" -j"$JOBS"
    ninja -C "$B/glib" install
    license glib "$WIN_SRC/glib-2.74.6/COPYING"
}

libgsf() { # from the release tag's tarball: needs its autogen
    local src=$B/libgsf-src
    cp -a "$WIN_SRC/libgsf-1.14.50" "$src"
    (cd "$src" && NOCONFIGURE=1 ./autogen.sh)
    autoconf_build libgsf "$src" --disable-static --enable-shared --disable-introspection \
        --without-bz2 --without-gdk-pixbuf --disable-gtk-doc --disable-nls
    license libgsf "$src/COPYING"
}

mdbtools() { # from the release tag's tarball; built in its source tree, where its generated
    # include/mdbtools.h is found
    local src=$B/mdbtools-src
    cp -a "$WIN_SRC/mdbtools-1.0.0" "$src"
    cd "$src"
    autoreconf -i -f
    # no ODBC (not --without-iodbc: its configure takes any value as a path); GLib 2.74
    # deprecates g_memdup, which mdbtools' -Werror refuses; its configure puts libtool's
    # -no-undefined into LDFLAGS, so every plain link test fails and iconv must be given
    ./configure --host=$HOST --prefix="$P" --disable-static --enable-shared --disable-man \
        --disable-gtk-doc CFLAGS="-O2 -Wno-error=deprecated-declarations" \
        am_cv_func_iconv=yes am_cv_lib_iconv=yes LIBICONV=-liconv LTLIBICONV=-liconv
    make -j"$JOBS"
    make install
    license mdbtools "$src/COPYING" "$src/COPYING.LIB"
}

freexl() {
    autoconf_build freexl "$WIN_SRC/freexl-1.0.6" --disable-static --enable-shared
    license freexl "$WIN_SRC/freexl-1.0.6/COPYING"
}

cmake_build() { # name srcdir cmake-args...: with the project's toolchain file, zlib from MinGW-w64
    local name=$1 src=$2
    shift 2
    WIN_PREFIX=$P cmake -S "$src" -B "$B/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$P" "$@"
    cmake --build "$B/$name" --parallel "$JOBS"
    cmake --install "$B/$name"
}

libzip() {
    local src=$WIN_SRC/libzip-1.7.3
    cmake_build libzip "$src" -DBUILD_SHARED_LIBS=ON -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
        -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
        -DENABLE_ZSTD=OFF -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
        -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=ON
    license libzip "$src/LICENSE"
}

openssl() { # libpq's TLS (a server.ini's sslmode); there is no MinGW OpenSSL in Debian
    local src
    src=$(ls -d "$WIN_SRC"/openssl-3.* | tail -1)
    mkdir -p "$B/openssl"
    cd "$B/openssl"
    RC=$HOST-windres "$src/Configure" mingw64 shared no-tests --prefix="$P" --libdir=lib
    # Where the DLLs look for openssl.cnf, engines and providers: folders only an administrator
    # may write (OpenSSL's own Windows defaults), never the build's path, which on a clerk's PC
    # would be C:\work\..., creatable by anyone. Given at build time only: installed as usual.
    make -j"$JOBS" OPENSSLDIR="C:/Program Files/Common Files/SSL" \
        ENGINESDIR="C:/Program Files/OpenSSL/lib/engines-3" \
        MODULESDIR="C:/Program Files/OpenSSL/lib/ossl-modules"
    make install_sw
    license openssl "$src/LICENSE.txt"
}

libpq() { # the server engine's client library: of PostgreSQL's tree only libpq is built
    local src
    src=$(ls -d "$WIN_SRC"/postgresql-15.* | tail -1)
    mkdir -p "$B/postgresql"
    cd "$B/postgresql"
    "$src/configure" --host=$HOST --prefix="$P" --with-ssl=openssl \
        --without-readline --without-zlib --without-icu
    make -C src/interfaces/libpq -j"$JOBS"
    make -C src/interfaces/libpq install
    make -C src/include install
    license postgresql "$src/COPYRIGHT"
}

xlsxwriter() { # writes the tests' .xlsx fixtures; not shipped
    cmake_build xlsxwriter "$WIN_SRC/libxlsxwriter-RELEASE_1.1.4" -DBUILD_SHARED_LIBS=ON \
        -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DUSE_SYSTEM_MINIZIP=OFF
}

license zlib /usr/share/doc/libz-mingw-w64/copyright
for step in sqlite libffi pcre2 intl iconv libxml2 glib libgsf mdbtools freexl libzip openssl libpq \
    xlsxwriter; do
    step_time "$step" "$step"
done
touch "$P/.complete"
