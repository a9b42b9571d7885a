#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS [HARNESS...]]: builds the libFuzzer harnesses of fuzz/ with clang into
# build-fuzz/ and runs every one of them (or those named) for SECONDS each (default 60), side by
# side. Each makes its seeds with the program's own
# writers; the corpus grows in build-fuzz/corpus/<harness>/ from run to run. Prints per harness
# the executions per second, the coverage and what was found; fails when an input crashed, hung
# or leaked (kept in build-fuzz/findings/<harness>/, the log in build-fuzz/logs/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
out="$top/build-fuzz"
"$top/scripts/install-deps.sh"
CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DAPP_FUZZ=ON >/dev/null
cmake --build "$out" --target fuzz_all

harnesses=(fuzz_idnumber fuzz_csv fuzz_xlsx fuzz_xls fuzz_mdb fuzz_source)
[ $# -gt 0 ] && harnesses=("$@")
rm -rf "$out/logs" "$out/findings"
mkdir -p "$out/logs"
# An allocation past 2 GB fails, as it fails in the .xls reader program, whose memory is capped so.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:max_allocation_size_mb=2048"
ASAN_OPTIONS+=":suppressions=$top/scripts/asan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen
pids=()
for h in "${harnesses[@]}"; do
    seeds="$out/seeds/$h"
    rm -rf "$seeds"
    FUZZ_SEEDS="$seeds" "$out/bin/$h"
    mkdir -p "$out/corpus/$h" "$out/findings/$h"
    # Inputs up to 64 KB (the seeds of a copy are some 40 KB). One input takes milliseconds; a
    # minute is a hang even on a machine shared with other builds, whose stalls of ten seconds
    # and more were once taken for hangs.
    "$out/bin/$h" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$out/findings/$h/" \
        "$out/corpus/$h" "$seeds" >"$out/logs/$h.log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!harnesses[@]}"; do
    wait "${pids[$i]}" || true
done
printf '%-14s %10s %8s %8s %s\n' harness exec/s cov ft found
for h in "${harnesses[@]}"; do
    log="$out/logs/$h.log"
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    found=$(find "$out/findings/$h" -type f | wc -l)
    printf '%-14s %10s %8s %8s %s\n' "$h" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$found"
    if [ "$found" -gt 0 ] || ! grep -q '^Done [0-9]* runs' "$log"; then
        status=1
        echo "--- $h: see $log"
        grep -E 'ERROR|SUMMARY|==[0-9]+==|artifact' "$log" | head -20 || true
    fi
done
# The inputs that once broke a reader, kept in tests/faults/fixtures, run once more in process.
for f in "$top"/tests/faults/fixtures/{mdbread-*.mdb,fuzz-xls-*.xls}; do
    h=fuzz_mdb
    [[ $f == *.xls ]] && h=fuzz_xls
    if ! "$out/bin/$h" -timeout=60 "$f" >>"$out/logs/replay.log" 2>&1; then
        status=1
        echo "--- $h broke on $f: see $out/logs/replay.log"
    fi
done
exit "$status"
