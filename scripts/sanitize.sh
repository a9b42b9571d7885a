#!/usr/bin/env bash
# Builds the tests once more with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and runs them; fails when a test fails or when any report (of a test or of a
# program it starts) has a frame in the project's own sources. Reports of the libraries alone
# do not count. Arguments go to ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/build-asan"
cmake -S "$top" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAPP_WERROR=ON \
    -DAPP_SANITIZE=ON >/dev/null
cmake --build "$out"

reports="$out/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Full stacks on every allocation, so that a leak is told by where it was made.
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:fast_unwind_on_malloc=0"
ASAN_OPTIONS+=":suppressions=$top/scripts/asan.supp"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
status=0
(cd "$out" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "$@") || status=$?

ours=()
for report in "$reports"/*; do
    [ -e "$report" ] || continue
    if grep -q -e "$top/src/" -e "$top/tools/" -e "$top/tests/" "$report"; then
        ours+=("$report")
    fi
done
if [ ${#ours[@]} -gt 0 ]; then
    echo "Sanitizer reports from the project's code:"
    cat "${ours[@]}"
    exit 1
fi
exit "$status"
