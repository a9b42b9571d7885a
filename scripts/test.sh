#!/usr/bin/env bash
# Builds everything with warnings as errors, checks the formatting and runs every test through
# CTest, offscreen; then builds and runs the tests once more with the sanitizers (build-asan/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
APP_WERROR=ON "$top/scripts/build.sh"
"$top/scripts/check-format.sh"
(cd "$top/build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "$@")
"$top/scripts/sanitize.sh" "$@"
