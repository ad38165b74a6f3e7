#!/usr/bin/env bash
# Picking from large notes files: the door's whole run (count, draw, fetch, plain line)
# against `shuf -n 1` and `wc -l` on the same file in the same run, best of three, with the
# peak memory of each. Prints a markdown table.
# Usage: bench/pick.sh BUILD_DIR [LINES...]   (default lines: 10000 1000000 10000000)
set -euo pipefail
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 1000000 10000000)
door=$build/kestrune
[ -x "$door" ] || { echo "pick.sh: no door at $door" >&2; exit 1; }
command -v shuf >/dev/null && command -v wc >/dev/null && [ -x /usr/bin/time ] \
    || { echo "pick.sh: needs shuf, wc and /usr/bin/time" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-pick-XXXXXX")
trap 'rm -rf "$work"' EXIT
line='Note number %.0f for ~N, a line of ordinary length'

# Microseconds now, from bash itself: forking `date` around each run would time the fork.
now_us() {
    local t=${EPOCHREALTIME/[.,]/}
    echo "$t"
}

# Milliseconds (with a tenth) of one run of a command, its output thrown away.
run_ms() {
    local start end
    start=$(now_us)
    "$@" >/dev/null 2>&1 </dev/null
    end=$(now_us)
    awk -v d=$((end - start)) 'BEGIN { printf "%.1f", d / 1000 }'
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a + 0 < b + 0) ? a : b }'; }
max() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a + 0 > b + 0) ? a : b }'; }

peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null </dev/null | tail -n 1; }

# A delay of -100 makes the plain line's pause 0 in 16 bits, so only the work is timed; the
# home holds no exclusion list.
door_run() { "$door" --home="$work/" --user=bench 1 -100 1 "$1"; }

printf '| lines | file MB | kestrune ms | kestrune slowest ms | shuf -n 1 ms | wc -l ms | x shuf | x wc | kestrune peak KB | shuf peak KB | wc peak KB |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|\n'
for lines in "${sizes[@]}"; do
    notes=$work/notes.txt
    need_kb=$(( lines * 60 / 1024 + 1024 ))
    free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
    if [ "$free_kb" -lt $(( need_kb * 2 )) ]; then
        printf '| %s | - | skipped: %s MB free in %s | | | | | | | | |\n' "$lines" $((free_kb / 1024)) "$work"
        continue
    fi
    seq -f "$line" 1 "$lines" > "$notes"
    mb=$(awk -v s="$(stat -c %s "$notes")" 'BEGIN { printf "%.1f", s / 1048576 }')
    # The door must have shown a note, not its missing-file screen.
    if ! door_run "$notes" 2>/dev/null </dev/null | grep -q 'Note number'; then
        echo "pick.sh: the door showed no note from $notes" >&2
        exit 1
    fi
    cat "$notes" > /dev/null  # every command then reads from a warm page cache
    door_ms="" door_slow="" shuf_ms="" wc_ms=""
    # Interleaved, so a noisy moment hits all three alike. The door reads the file once to
    # count and then about one block more near its note, so its slowest run should stay close
    # to its best; it is shown to prove that.
    for _ in 1 2 3; do
        one=$(run_ms door_run "$notes")
        door_ms=$(min "$one" "$door_ms")
        door_slow=$(max "$one" "$door_slow")
        shuf_ms=$(min "$(run_ms shuf -n 1 "$notes")" "$shuf_ms")
        wc_ms=$(min "$(run_ms wc -l "$notes")" "$wc_ms")
    done
    door_kb=$(peak_kb "$door" --home="$work/" --user=bench 1 -100 1 "$notes")
    shuf_kb=$(peak_kb shuf -n 1 "$notes")
    wc_kb=$(peak_kb wc -l "$notes")
    ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b <= 0) b = 0.1; printf "%.2f", a / b }'; }
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$lines" "$mb" "$door_ms" "$door_slow" \
        "$shuf_ms" "$wc_ms" "$(ratio "$door_ms" "$shuf_ms")" "$(ratio "$door_ms" "$wc_ms")" \
        "$door_kb" "$shuf_kb" "$wc_kb"
    rm -f "$notes"
done
