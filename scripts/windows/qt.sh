#!/usr/bin/env bash
# Cross-builds Qt's qtbase (Core, Gui, Widgets, PrintSupport, Test; the windows and offscreen
# plugins) for Windows x86-64 into PREFIX, from the source unpacked under $WIN_SRC.
# Usage: qt.sh PREFIX   (called by build.sh; its text is part of the cache key of PREFIX)
source "$(dirname "$0")/common.sh"
prefix=${1:?prefix}
src=$(ls -d "$WIN_SRC"/qtbase-everywhere-src-* | tail -1)
build=$WIN_WORK/qt
rm -rf "$build" "$prefix"
mkdir -p "$build"
cd "$build"
# Debian's +dfsg tarball lacks src/3rdparty/wintab, hence no tablet events. The host tools are
# Debian's Qt of the same version, whose CMake files live in the multiarch folder.
"$src/configure" -prefix "$prefix" -release -shared \
    -xplatform win32-g++ -qt-host-path /usr \
    -nomake examples -nomake tests \
    -no-opengl -no-feature-sql -no-feature-network -no-feature-dbus \
    -no-feature-concurrent -no-feature-xml -no-feature-tabletevent -no-feature-vulkan \
    -no-feature-zstd -no-icu \
    -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-doubleconversion \
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
cmake --build . --parallel "$JOBS"
cmake --install .

touch "$prefix/.complete"
