#!/usr/bin/env bash
# Builds the door and its benchmarks in Release and prints every benchmark's figures as
# markdown tables: pacing and start-up (timing), picking from large notes files (pick.sh), what a
# caller on a slow line sees (slow_link), what a caller flooding the Enter prompt costs (flood)
# and, when its target is there, the bytes each style sends (wire_bytes).
# Usage: bench/run.sh [--quick] [BUILD_DIR]   (default BUILD_DIR: build-bench in the repo)
#   --quick  fewer runs, no 10^7-line file and two styles on slow lines, for a look in about a minute
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
quick=0
build=""
for arg in "$@"; do
    case $arg in
        --quick) quick=1 ;;
        -*) echo "usage: bench/run.sh [--quick] [BUILD_DIR]" >&2; exit 2 ;;
        *) build=$arg ;;
    esac
done
build=${build:-$repo/build-bench}

# The tests are left out: benchmarks never need them, and nothing here is a test.
log=$(mktemp "${TMPDIR:-/tmp}/kestrune-bench-build-XXXXXX")
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_TESTS=OFF \
        -DKESTRUNE_BENCH=ON && cmake --build "$build" -j8 --target kestrune timing slow_link flood; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "run.sh: the Release build failed" >&2
    exit 1
fi
have_wire=0
if grep -q 'add_executable(wire_bytes' "$here/CMakeLists.txt" \
    && cmake --build "$build" -j8 --target wire_bytes >>"$log" 2>&1; then
    have_wire=1
fi

echo "## Kestrune benchmarks"
echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)," \
    "$(nproc) cores, $(uname -srm)."
echo

if [ "$quick" -eq 1 ]; then
    timeout 300 "$build/bench/timing" --runs=3 --startup-runs=15 "$build/kestrune"
else
    timeout 600 "$build/bench/timing" --runs=7 --startup-runs=50 "$build/kestrune"
fi

echo "### Picking: the door's whole run against shuf -n 1 and wc -l, best of 3"
echo
if [ "$quick" -eq 1 ]; then
    timeout 300 "$here/pick.sh" "$build" 10000 1000000
else
    timeout 300 "$here/pick.sh" "$build" 10000 1000000 10000000
fi
echo

echo "### Slow lines: each style from its first byte on the line to its last, on a loopback socket read at modem speeds"
echo
if [ "$quick" -eq 1 ]; then
    timeout 300 "$build/bench/slow_link" --quick "$build/kestrune"
else
    timeout 300 "$build/bench/slow_link" "$build/kestrune"
fi
echo

echo "### A flood at the Enter prompt: the door's CPU per megabyte beside cat reading the same flood"
echo
if [ "$quick" -eq 1 ]; then
    timeout 300 "$build/bench/flood" --quick "$build/kestrune"
else
    timeout 300 "$build/bench/flood" "$build/kestrune"
fi
echo

if [ "$have_wire" -eq 1 ]; then
    echo "### Bytes on the wire: the screen writer against a naive writer and the floor"
    echo
    # wire_bytes prints blocks of a caption, a header and rows, apart by blank lines.
    timeout 120 "$build/bench/wire_bytes" | awk '
        function row(   i, s) { s = "|"; for (i = 1; i <= NF; ++i) s = s " " $i " |"; return s }
        NF == 0 { if (at > 0) print ""; at = 0; next }
        { ++at }
        at == 1 { print "**" $0 "**"; print ""; next }
        at == 2 { print row(); s = "|"; for (i = 1; i <= NF; ++i) s = s "---|"; print s; next }
        { print row() }
        END { print "" }'
else
    echo "(no wire_bytes target: the bytes benchmark is not built here)"
    echo
fi
