#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/) and runs every one; prints one table.
# BENCH_RUNS (measured runs, default 7), BENCH_N (registrations, default 100000) and
# BENCH_N_LARGE (for the next key, default 1000000) change the sizes.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$top/build-bench}
log=$build/bench.log
"$top/scripts/install-deps.sh" || exit 1
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
: >"$log"
for t in Project1 bench_emptywindow bench_core bench_memory bench_merge bench_save bench_sort bench_desk bench_sheetimport bench_payments bench_collect bench_server bench_startup bench_e2e; do
    echo "building $t" >&2
    cmake --build "$build" --target "$t" >>"$log" 2>&1 || echo "build of $t failed (see $log)" >&2
done

rows=$(mktemp)
xvfb_pid=
cleanup() {
    rm -f "$rows"
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

run() {  # program, then its arguments
    local exe=$build/bin/$1
    shift
    if [ ! -x "$exe" ]; then
        printf 'SKIP\t%s\tnot built (see %s)\n' "$(basename "$exe")" "$log" >>"$rows"
        return
    fi
    echo "running $(basename "$exe") $*" >&2
    "$exe" "$@" >>"$rows" 2>>"$log" || printf 'SKIP\t%s\tfailed (see %s)\n' "$(basename "$exe")" "$log" >>"$rows"
}

export QT_QPA_PLATFORM=offscreen
run bench_core list college export nextcode
run bench_merge
run bench_save
run bench_memory
run bench_sort
run bench_desk
run bench_sheetimport
run bench_payments
run bench_collect
# On a throwaway database server of its own; rows 20 and 21 say so when none can run here.
run bench_server

# Start-up is watched on an X server of its own.
if command -v Xvfb >/dev/null; then
    for d in $(seq 90 140); do
        [ -e "/tmp/.X$d-lock" ] || [ -e "/tmp/.X11-unix/X$d" ] || break
    done
    Xvfb ":$d" -br -nolisten tcp -screen 0 1280x1024x24 >>"$log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$d" ] && break; sleep 0.1; done
    DISPLAY=":$d" run bench_startup
    # The registration window end to end, driven through the same X server.
    DISPLAY=":$d" QT_QPA_PLATFORM=xcb run bench_e2e
else
    printf 'SKIP\t7 start-up\tXvfb is not installed\n' >>"$rows"
    printf 'SKIP\t9 end to end\tXvfb is not installed\n' >>"$rows"
fi

awk -F'\t' '
    BEGIN {
        printf "%-58s %-6s %-34s %-34s %6s %-18s %-7s %s\n", "measurement", "unit",
               "program: median [min-max]", "reference: median [min-max]", "ratio", "target", "verdict", "runs; note"
    }
    $1 == "ROW" {
        printf "%-58s %-6s %-34s %-34s %6s %-18s %-7s %s; %s\n", $2, $3,
               $4 " " $5 " [" $6 "-" $7 "]", $8 " " $9 " [" $10 "-" $11 "]", $12, $13, $14, $15, $16
    }
    $1 == "SKIP" { printf "%-58s not measured: %s\n", $2, $3 }
' <(awk -F'\t' '{ split($2, w, " "); print w[1] "\t" $0 }' "$rows" | sort -t$'\t' -k1,1V | cut -f2-)
