#!/usr/bin/env bash
# Configures and builds into build/ (Release with debug info). Safe to run again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DAPP_WERROR="${APP_WERROR:-OFF}" >/dev/null
cmake --build "$top/build" "$@"
