#!/usr/bin/env bash
# Picking's CPU beside another build of the door and `wc -l`: median user + system seconds of
# the door's whole run (count, draw, fetch, plain line) in farm-bench's paired runs, and the
# system calls beside the reads. Prints a markdown table.
# Usage: bench/pick_cpu.sh BUILD_DIR OTHER_DOOR [LINES...]   (default lines: 1000000 10000000)
# OTHER_DOOR is a door built from an earlier commit, e.g. in a `git worktree add` of it.
set -euo pipefail
build=${1:?usage: bench/pick_cpu.sh BUILD_DIR OTHER_DOOR [LINES...]}
other=${2:?usage: bench/pick_cpu.sh BUILD_DIR OTHER_DOOR [LINES...]}
shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000000 10000000)
door=$build/kestrune
for tool in farm-bench strace wc; do
    command -v "$tool" >/dev/null || { echo "pick_cpu.sh: needs $tool" >&2; exit 1; }
done
[ -x "$door" ] && [ -x "$other" ] || { echo "pick_cpu.sh: no door at $door or $other" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-pick-cpu-XXXXXX")
trap 'rm -rf "$work"' EXIT
runs=15

# The median of A's cpu, B's cpu and A/B from farm-bench's table.
medians() {
    awk '$1 == "A" && $2 == "cpu" { a = $4 } $1 == "B" && $2 == "cpu" { b = $4 }
        $1 == "A/B" && $2 == "cpu" { r = $4 } END { print a, b, r }'
}

# How many times a run of the door makes the call named.
calls() {
    local name=$1
    shift
    strace -f -c "$@" 2>&1 >/dev/null </dev/null |
        awk -v n="$name" '$NF == n { print ($4 ~ /^[0-9]+$/ ? $4 : $5); found = 1 }
            END { if (!found) print 0 }'
}

printf '| lines | this door cpu s | other door cpu s | x other | wc -l cpu s | x wc |'
printf ' reads | rt_sigpending |\n'
printf '|---|---|---|---|---|---|---|---|\n'
for lines in "${sizes[@]}"; do
    notes=$work/notes.txt
    seq -f 'Note number %.0f for ~N, a line of ordinary length' 1 "$lines" > "$notes"
    cat "$notes" > /dev/null
    run=(--home="$work/" --user=bench 1 -100 1 "$notes")
    read -r a b vs_other < <(farm-bench -n $runs --timeout 600 \
        --vs "$other ${run[*]}" -- "$door" "${run[@]}" 2>&1 | medians)
    read -r _ w vs_wc < <(farm-bench -n $runs --timeout 600 \
        --vs "wc -l $notes" -- "$door" "${run[@]}" 2>&1 | medians)
    printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$lines" "$a" "$b" "$vs_other" "$w" \
        "$vs_wc" "$(calls read "$door" "${run[@]}")" "$(calls rt_sigpending "$door" "${run[@]}")"
    rm -f "$notes"
done
