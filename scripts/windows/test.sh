#!/usr/bin/env bash
# Runs every test program of the Windows build under Wine through CTest, then a smoke run of
# Project1.exe from dist/Tavresk-win64.zip on the windows platform: the registration window is
# opened from the menu and a screenshot taken (dist/Tavresk-win64-smoke.png); then the manual's
# pictures made by the Windows programs (scripts/screenshots.sh under Wine, into dist/shots).
# Usage: scripts/windows/test.sh [ctest arguments...]   (after scripts/windows/build.sh)
# WIN_TESTS=smoke (or ctest, or shots) runs one of them.
source "$(dirname "$0")/common.sh"
BUILD=${WIN_BUILD:-$REPO/build-win}
ZIP=$REPO/dist/Tavresk-win64.zip
QT=${QT:-$(qt_prefix)} DEPS=${DEPS:-$(deps_prefix)}
for f in "$QT/.complete" "$DEPS/.complete" "$BUILD/CTestTestfile.cmake" "$ZIP"; do
    [ -e "$f" ] || {
        echo "missing $f: run scripts/windows/build.sh first" >&2
        exit 1
    }
done
wine_env "$QT" "$DEPS"

# An X server of our own: the windows platform (the input-method test, the smoke run) draws
# through Wine's X11 driver. The other tests run offscreen. Xvfb picks a free display itself and
# names it once it takes clients: a display chosen beforehand may be taken by a run beside this
# one, and a server not yet listening fails the first window.
xvfb_pid=
smoke=
display_file=$(mktemp)
cleanup() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    [ -n "$smoke" ] && rm -rf "$smoke"
    rm -f "$display_file"
}
trap cleanup EXIT
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 300); do
    [ -s "$display_file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$display_file" ] || {
    echo "Xvfb did not start" >&2
    exit 1
}
export DISPLAY=:$(head -1 "$display_file")

step_ctest() {
    ctest --test-dir "$BUILD" -j"$JOBS" --timeout 300 --output-on-failure "$@"
}

step_smoke() {
    smoke=$(mktemp -d)
    (cd "$smoke" && unzip -q "$ZIP")
    local dir=$smoke/Tavresk shot=$REPO/dist/Tavresk-win64-smoke.png
    rm -f "$shot"
    # only what the zip holds: no build folders on the DLL path, the windows platform
    (
        export WINEPATH= WINEQT_PLUGIN_PATH= WINEQT_QPA_PLATFORM=windows WINEQT_QPA_FONTDIR=
        cd "$dir" && exec wine Project1.exe
    ) >"$smoke/project1.log" 2>&1 &
    local app=$! win=
    for _ in $(seq 60); do
        win=$(xdotool search --onlyvisible --name 'Tavresk' 2>/dev/null | head -1) && [ -n "$win" ] && break
        sleep 0.5
    done
    if [ -z "$win" ]; then
        cat "$smoke/project1.log" >&2
        echo "smoke: Project1.exe showed no main window" >&2
        return 1
    fi
    # the menu by keyboard, as a clerk without a mouse would: 人员参保 > 参保登记
    sleep 2
    xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
    xdotool key --delay 300 alt Right Down Return
    local reg=
    for _ in $(seq 40); do
        # the registration window is an MDI child: the main window's title names it
        reg=$(xdotool search --onlyvisible --name '参保' 2>/dev/null | head -1) && [ -n "$reg" ] && break
        sleep 0.5
    done
    sleep 2
    import -window root "$shot"
    kill "$app" 2>/dev/null || true
    if [ -z "$reg" ]; then
        echo "smoke: the registration window did not open (screenshot: $shot)" >&2
        return 1
    fi
    echo "smoke: Project1.exe opened the registration window; screenshot $shot"
}

step_shots() {
    rm -rf "$REPO/dist/shots"
    WINE=1 BIN=$BUILD/bin "$REPO/scripts/screenshots.sh" "$REPO/dist/shots" >/dev/null || return 1
    local want made
    want=$(wine "$BUILD/bin/shots.exe" --list | tr -d '\r' | wc -l)
    made=$(find "$REPO/dist/shots" -name '*.png' -size +1k | wc -l)
    echo "shots: $made of $want pictures in dist/shots"
    [ "$made" -eq "$want" ]
}

# The steps run whatever the others give; they check their own commands.
set +e
failed=0
for s in ${WIN_TESTS:-ctest smoke shots}; do
    t0=$(date +%s)
    # each step on a server of its own: the smoke run never meets the tests' server ending
    fresh_wineserver
    case $s in
    ctest) step_ctest "$@" ;;
    *) "step_$s" ;;
    esac || failed=1
    echo "== $s: $(($(date +%s) - t0)) s"
done
exit $failed
