#!/usr/bin/env bash
# The manual's pictures: starts the program on a fresh demo database (mkdb --demo), opens each
# window through its menu, fills it as the manual says and saves a PNG of it, offscreen with
# the program's own fonts.
#
#   scripts/screenshots.sh [OUT_DIR]      OUT_DIR defaults to docs/manual/images
#
# BIN names the folder of the programs (default build/bin). WINE=1 runs the Windows programs of
# BIN (the unpacked zip) under Wine instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/docs/manual/images}
bin=${BIN:-$top/build/bin}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prog=$work/Tavresk
mkdir -p "$prog/Data"
if [ -n "${WINE:-}" ]; then
    win() { winepath -w "$1"; }
    wine "$bin/mkdb.exe" --demo "$(win "$prog/Data/db.mdb")"
    # offscreen, with the fonts scripts/windows/common.sh (wine_env) names
    wine "$bin/shots.exe" "$(win "$prog")" "$(win "$out")"
else
    "$bin/mkdb" --demo "$prog/Data/db.mdb"
    QT_QPA_PLATFORM=offscreen "$bin/shots" "$prog" "$out"
fi
