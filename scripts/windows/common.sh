# Shared by the Windows cross-build scripts: paths, the cached prefixes and the Wine environment.
# Sourced, not run.
# Environment:
#   WIN_CACHE  folder for sources, build trees, the cached prefixes and the Wine prefix
#              (default: beside the checkout, ../win-prefix); never inside the repository
#   JOBS       parallel jobs (default: every core)
set -euo pipefail
WIN_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$WIN_HERE/../.." && pwd)
WIN_CACHE=${WIN_CACHE:-$(dirname "$REPO")/win-prefix}
JOBS=${JOBS:-$(nproc)}
HOST=x86_64-w64-mingw32
TOOLCHAIN=$REPO/cmake/mingw64-toolchain.cmake
WIN_SRC=$WIN_CACHE/src
WIN_WORK=$WIN_CACHE/work
mkdir -p "$WIN_SRC" "$WIN_WORK"

# Debian source packages the Windows build is made from; libgsf and mdbtools come from a folder
# of tarballs instead (the mirror lacks their original tarballs).
WIN_DEBIAN_SOURCES="qt6-base sqlite3 glib2.0 libxml2 libffi pcre2 freexl libzip libxlsxwriter
 openssl postgresql-15"
WIN_THIRD_PARTY="libgsf-1.14.50 mdbtools-1.0.0"

step_time() { # name command...: runs a step and prints its wall time (called plainly: within
    # an if or ||, set -e would stop nothing inside the step)
    local name=$1 t0; shift
    t0=$(date +%s)
    "$@"
    echo "== $name: $(($(date +%s) - t0)) s"
}

source_version() { # the mirror's source version of a Debian source package
    apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1
}

# A prefix is keyed on the versions of its sources and on the recipe that builds it, so a new
# version or a changed recipe builds a new prefix and an unchanged one is reused.
prefix_key() { # package...: of the recipe files in WIN_RECIPE
    {
        # shellcheck disable=SC2086
        sha256sum $WIN_RECIPE | cut -d' ' -f1
        for p in "$@"; do echo "$p $(source_version "$p")"; done
        echo "$WIN_THIRD_PARTY"
    } | sha256sum | cut -c1-12
}
qt_prefix() {
    local v
    v=$(source_version qt6-base | sed 's/[+~:].*//')
    echo "$WIN_CACHE/qt-$v-$(WIN_RECIPE="$WIN_HERE/qt.sh $TOOLCHAIN" prefix_key qt6-base)"
}
deps_prefix() {
    # shellcheck disable=SC2086
    echo "$WIN_CACHE/deps-$(WIN_RECIPE="$WIN_HERE/deps.sh $TOOLCHAIN" prefix_key ${WIN_DEBIAN_SOURCES/qt6-base /})"
}

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# What a test needs under Wine. Wine hides the Unix side's QT_* variables: WINEQT_x reaches the
# program as QT_x.
wine_env() { # qt-prefix deps-prefix
    local qt=$1 deps=$2 gcc
    export WINEPREFIX=$WIN_CACHE/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    gcc=$(dirname "$($HOST-g++-posix -print-libgcc-file-name)")
    WINEPATH="$(winpath "$qt/bin");$(winpath "$deps/bin");$(winpath "$gcc");$(winpath /usr/$HOST/lib)"
    export WINEPATH
    WINEQT_PLUGIN_PATH=$(winpath "$qt/plugins")
    export WINEQT_PLUGIN_PATH WINEQT_QPA_PLATFORM=offscreen
    # offscreen on Windows reads fonts only from QT_QPA_FONTDIR: every glyph is a box otherwise
    WINEQT_QPA_FONTDIR=$(winpath /usr/share/fonts/truetype/wqy)
    export WINEQT_QPA_FONTDIR
    # without a console Qt Test writes to OutputDebugString, which CTest never sees
    export WINEQT_FORCE_STDERR_LOGGING=1
    # Wine takes its ANSI code page (936) and Chinese file names from the Unix locale
    if [ ! -d "$WIN_CACHE/locale/zh_CN.UTF-8" ]; then
        mkdir -p "$WIN_CACHE/locale"
        localedef -i zh_CN -f UTF-8 "$WIN_CACHE/locale/zh_CN.UTF-8"
    fi
    export LOCPATH=$WIN_CACHE/locale
    export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 2>/dev/null # bash itself cannot load it: harmless
    # One user of the prefix at a time, until this script ends: two runs on one prefix share one
    # wineserver, and each one's end (wineserver -k) would kill the other's programs.
    exec {WINE_LOCK}>"$WIN_CACHE/wine.lock"
    flock "$WINE_LOCK"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i >/dev/null 2>&1
        # the prefix is complete only once its server has ended
        wineserver -w
    fi
}

# A wineserver of its own for what follows, started once and kept until the next call or
# wineserver -k: programs started side by side all meet a running server, never one that is
# starting or shutting down (which fails a program at once, or its first window).
fresh_wineserver() {
    wineserver -k 2>/dev/null || true
    wineserver -w
    wineserver -p
    wine cmd /c exit >/dev/null 2>&1 || true
}
