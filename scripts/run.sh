#!/usr/bin/env bash
# Builds the program, makes Data/db.mdb beside it when it is missing, and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
bin="$top/build/bin"
if [ ! -e "$bin/Data/db.mdb" ]; then
    mkdir -p "$bin/Data"
    "$bin/mkdb" "$bin/Data/db.mdb"
fi
exec "$bin/Project1"
