#!/bin/bash
# Kills a program that saves the encrypted table with SIGKILL at random moments and checks
# after each kill that the table opens with the content of the last save or the one in
# progress, never neither. Not run by CI.
# Usage: bench/container_stress.sh BUILD_DIR [KILLS] [MAX_DELAY_MS]
set -u
build=${1:?build directory}
kills=${2:-1000}
max_delay_ms=${3:-60}
driver="$build/bench/container_stress_bench"
work=$(mktemp -d /tmp/vantry-stress-XXXXXX)
trap 'rm -rf "$work"' EXIT
table="$work/Passwd.db"
"$driver" init "$table" || { echo "init failed"; exit 2; }

lost=0 tried=0 saved_total=0 found_old=0 found_new=0
before=0
for ((k = 1; k <= kills; k++)); do
    out="$work/out"
    # Each run counts on from where the table stands.
    "$driver" save "$table" 1000000 > "$out" &
    pid=$!
    sleep "$(awk -v m="$max_delay_ms" -v r="$RANDOM" 'BEGIN { printf "%.3f", (r % (m + 1)) / 1000 }')"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    tried=$((tried + 1))
    last=$(tail -n 1 "$out" | grep -E '^[0-9]+$' || echo "$before")
    saved_total=$((saved_total + last - before))
    value=$("$driver" check "$table")
    rc=$?
    # Old content is the last value reported saved; new is the save under way.
    if [[ $rc -ne 0 || ( "$value" != "$last" && "$value" != "$((last + 1))" ) ]]; then
        echo "kill $k: expected $last or $((last + 1)), found: $value"
        lost=$((lost + 1))
        # Start again with a new table.
        rm -f "$table" "$table.new"
        "$driver" init "$table" || exit 2
        value=0
    fi
    if [[ "$value" == "$last" ]]; then found_old=$((found_old + 1)); else found_new=$((found_new + 1)); fi
    before=$value
done
echo "kills tried: $tried, tables lost: $lost, saves completed: $saved_total," \
    "found with the last reported save: $found_old, with the save under way: $found_new"
[[ $lost -eq 0 ]]
