#!/usr/bin/env bash
# Cross-builds the program for Windows x86-64 on Debian 12 and packs dist/Tavresk-win64.zip.
# Usage: scripts/windows/build.sh [THIRD_PARTY_DIR]
#   THIRD_PARTY_DIR holds libgsf-1.14.50.tar.xz and mdbtools-1.0.0.tar.xz (default: $WIN_THIRD_PARTY_DIR
#   or ../shared/third-party beside the checkout). Qt and the libraries are built once into
#   prefixes under $WIN_CACHE keyed on their versions; a second run rebuilds only the program.
source "$(dirname "$0")/common.sh"
third_party=${1:-${WIN_THIRD_PARTY_DIR:-$(dirname "$REPO")/shared/third-party}}
SUDO=
[ "$(id -u)" = 0 ] || SUDO=sudo

WIN_PACKAGES="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
 wine wine64 meson ninja-build cmake pkg-config autoconf automake libtool autopoint gettext bison flex
 gtk-doc-tools autoconf-archive tcl xvfb xauth x11-apps xdotool imagemagick fonts-wqy-microhei locales zip
 qt6-base-dev qt6-base-dev-tools qt6-translations-l10n"

step_tools() {
    # shellcheck disable=SC2086
    if ! dpkg-query -W -f='${Status}\n' $WIN_PACKAGES 2>/dev/null | grep -vq 'ok installed' &&
        [ "$(dpkg-query -W -f='${Status}\n' $WIN_PACKAGES 2>/dev/null | wc -l)" = "$(echo $WIN_PACKAGES | wc -w)" ]; then
        return
    fi
    $SUDO apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $WIN_PACKAGES
}

ensure_source_entries() {
    [ -n "$(apt-cache showsrc --only-source qt6-base 2>/dev/null)" ] && return
    # the same mirrors as the binary entries, as source entries
    local f out=/etc/apt/sources.list.d/windows-build-src
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -e "$f" ] && sed 's/^Types: deb$/Types: deb-src/' "$f"
        echo
    done | $SUDO tee "$out.sources" >/dev/null
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $SUDO tee "$out.list" >/dev/null
    fi
    $SUDO apt-get update -qq
}

step_sources() {
    ensure_source_entries
    local p dl=$WIN_SRC/debian
    mkdir -p "$dl"
    for p in $WIN_DEBIAN_SOURCES; do
        local v newest orig=
        newest=$(source_version "$p")
        [ -f "$dl/$p.$newest.unpacked" ] && continue
        # A security update's files may be missing on the mirror while an older version's are
        # there: the newest version whose tarball comes.
        for v in $(apt-cache showsrc --only-source "$p" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV); do
            local up=${v#*:}
            up=${up%-*}
            (cd "$dl" && apt-get source --download-only -qq "$p=$v" 2>&1) |
                grep -v -e '^W: Download is performed unsandboxed' -e '^E: ' || true
            orig=$(ls "$dl/${p}_$up".orig.tar.* 2>/dev/null | head -1 || true)
            [ -n "$orig" ] && break
        done
        [ -n "$orig" ] || {
            echo "no source tarball of $p from the mirror" >&2
            return 1
        }
        tar -C "$WIN_SRC" -xf "$orig"
        touch "$dl/$p.$newest.unpacked"
    done
    for p in $WIN_THIRD_PARTY; do
        [ -d "$WIN_SRC/$p" ] && continue
        [ -f "$third_party/$p.tar.xz" ] || {
            echo "missing $third_party/$p.tar.xz (see README, Windows)" >&2
            exit 1
        }
        tar -C "$WIN_SRC" -xf "$third_party/$p.tar.xz"
    done
}

build_prefix() { # name recipe prefix: runs a recipe unless its prefix is complete; log in WIN_WORK
    local name=$1 recipe=$2 prefix=$3
    [ -f "$prefix/.complete" ] && return
    if ! step_time "$name" "$recipe" "$prefix" >"$WIN_WORK/$name.log" 2>&1; then
        tail -40 "$WIN_WORK/$name.log" >&2
        echo "$name failed; the whole log is $WIN_WORK/$name.log" >&2
        return 1
    fi
    tail -1 "$WIN_WORK/$name.log"
}

step_prefix() { # Qt and the libraries do not depend on each other: built side by side
    QT=$(qt_prefix) DEPS=$(deps_prefix)
    build_prefix qt "$WIN_HERE/qt.sh" "$QT" &
    local qt_job=$!
    build_prefix deps "$WIN_HERE/deps.sh" "$DEPS" || { wait $qt_job; return 1; }
    wait $qt_job
    echo "Qt: $QT"
    echo "libraries: $DEPS"
}

BUILD=${WIN_BUILD:-$REPO/build-win}
DIST=$REPO/dist

step_app() {
    QT=${QT:-$(qt_prefix)} DEPS=${DEPS:-$(deps_prefix)}
    # a build configured against other prefixes starts again: its cache holds their paths
    if [ -f "$BUILD/CMakeCache.txt" ] && [ "$(cat "$BUILD/prefixes" 2>/dev/null)" != "$QT;$DEPS" ]; then
        rm -rf "$BUILD"
    fi
    mkdir -p "$BUILD"
    echo "$QT;$DEPS" >"$BUILD/prefixes"
    WIN_PREFIX="$QT;$DEPS" cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_PREFIX_PATH="$QT;$DEPS" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DAPP_WERROR=ON >"$BUILD/configure.log" 2>&1 || {
        tail -30 "$BUILD/configure.log" >&2
        return 1
    }
    cmake --build "$BUILD" --parallel "$JOBS"
}

# The DLLs a Windows program or library loads, found in the build's folders, recursively;
# system DLLs (not in those folders) are left to Windows.
dll_closure() { # file...
    local gcc
    gcc=$(dirname "$($HOST-g++-posix -print-libgcc-file-name)")
    local dirs=("$QT/bin" "$DEPS/bin" "$gcc" "/usr/$HOST/lib" "/usr/$HOST/bin")
    local -A seen=()
    local todo=("$@") f name d hit
    while [ ${#todo[@]} -gt 0 ]; do
        f=${todo[0]}
        todo=("${todo[@]:1}")
        for name in $($HOST-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p'); do
            [ -n "${seen[${name,,}]:-}" ] && continue
            seen[${name,,}]=1
            for d in "${dirs[@]}"; do
                # names are case-free on Windows: libpq.dll is imported as LIBPQ.dll
                hit=$(find "$d" -maxdepth 1 -iname "$name" -print -quit 2>/dev/null)
                if [ -n "$hit" ]; then
                    echo "$hit"
                    todo+=("$hit")
                    break
                fi
            done
        done
    done
}

step_dist() {
    QT=${QT:-$(qt_prefix)} DEPS=${DEPS:-$(deps_prefix)}
    local stage=$WIN_WORK/dist/Tavresk exe
    rm -rf "$WIN_WORK/dist"
    mkdir -p "$stage"/{Data,plugins/platforms,plugins/styles,translations,licenses}
    # the program and the tools beside it (tools/*), not the tests' programs
    cp "$BUILD/bin/Project1.exe" "$stage/"
    for exe in "$REPO"/tools/*/; do
        exe=$BUILD/bin/$(basename "$exe").exe
        [ -f "$exe" ] && cp "$exe" "$stage/"
    done
    cp "$QT/plugins/platforms/qwindows.dll" "$stage/plugins/platforms/"
    cp "$QT/plugins/styles/qwindowsvistastyle.dll" "$stage/plugins/styles/"
    if [ -d "$QT/plugins/printsupport" ]; then
        mkdir -p "$stage/plugins/printsupport"
        cp "$QT"/plugins/printsupport/*.dll "$stage/plugins/printsupport/"
    fi
    # the libraries the program loads only when it needs them, which no import names
    local name hit ondemand=()
    while read -r name; do
        [ -n "$name" ] || continue
        hit=$(find "$DEPS/bin" "$QT/bin" "/usr/$HOST/lib" -maxdepth 1 -iname "$name" -print -quit)
        [ -n "$hit" ] || {
            echo "missing $name, loaded on demand by the program" >&2
            return 1
        }
        ondemand+=("$hit")
    done <"$BUILD/loaded-on-demand.txt"
    cp -t "$stage" "${ondemand[@]}"
    dll_closure "$stage"/*.exe "$stage"/*.dll "$stage"/plugins/*/*.dll | sort -u | xargs -r cp -t "$stage"
    $HOST-strip --strip-unneeded "$stage"/*.exe "$stage"/*.dll "$stage"/plugins/*/*.dll
    cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$stage/translations/"
    # Qt finds its plugins and translations beside the program, not under its build prefix
    printf '[Paths]\r\nPrefix = .\r\nPlugins = plugins\r\nTranslations = translations\r\n' >"$stage/qt.conf"
    # the licences of what is shipped
    cp -r "$DEPS/licenses/." "$stage/licenses/"
    mkdir -p "$stage/licenses/qt" "$stage/licenses/mingw-w64"
    # Qt's own licences and those of the libraries it bundles (FreeType, HarfBuzz, libpng, ...)
    find "$WIN_SRC"/qtbase-everywhere-src-*/LICENSES -name '*.txt' ! -name '*Commercial*' \
        -exec cp -t "$stage/licenses/qt/" {} +
    cp "$WIN_SRC"/qtbase-everywhere-src-*/src/3rdparty/freetype/docs/FTL.TXT "$stage/licenses/qt/"
    cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/mingw-w64/gcc-runtime.txt"
    cp /usr/share/doc/mingw-w64-common/copyright "$stage/licenses/mingw-w64/winpthreads.txt"
    # the manual, rendered by the Linux build: its renderer runs on the build machine
    "$REPO/scripts/build.sh" --target manual >/dev/null
    cp -r "$REPO/build/bin/manual" "$stage/"
    # the database the program opens, made by the Windows mkdb itself
    wine_env "$QT" "$DEPS"
    (cd "$stage" && wine mkdb.exe 'Data\db.mdb')
    [ -s "$stage/Data/db.mdb" ] || {
        echo "mkdb.exe made no Data/db.mdb" >&2
        return 1
    }
    # It holds personal data: the zip carries it (and its folder) as its owner's alone. Under
    # Wine the access list mkdb.exe sets never reaches the Unix mode, which is what the zip keeps:
    # unpacked open to all, the program would start by asking to close it.
    chmod 700 "$stage/Data"
    chmod 600 "$stage/Data/db.mdb"
    mkdir -p "$DIST"
    rm -f "$DIST/Tavresk-win64.zip"
    (cd "$WIN_WORK/dist" && zip -qr -X "$DIST/Tavresk-win64.zip" Tavresk)
    echo "$DIST/Tavresk-win64.zip: $(du -h "$DIST/Tavresk-win64.zip" | cut -f1)"
}

case ${WIN_STEPS:-all} in
all) WIN_STEPS="tools sources prefix app dist" ;;
esac
for s in $WIN_STEPS; do step_time "$s" "step_$s"; done
