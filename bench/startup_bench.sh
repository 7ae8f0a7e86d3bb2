#!/usr/bin/env bash
# Start-up benchmark: runs the real program on tables of several sizes and prints, per size,
# the median over interleaved runs of the time from main() to the grid's first paint with
# the table's rows, without the key derivation and without the time the unlock dialog waits
# for the password, and its ratio to the empty table's.
#
#   bench/startup_bench.sh [-b BUILD_DIR] [-r ROUNDS] [-w WARMUP_ROUNDS] [SIZE...]
#
# BUILD_DIR holds Vantry and bench/make_table_bench (default build/release); ROUNDS
# defaults to 7, WARMUP_ROUNDS (run, not counted) to 1.
# SIZE is a number of accounts (default: 0 10000 100000; add 1000000 for the large one);
# the empty table is always measured, as the reference. The program times itself
# (VANTRY_STARTUP_TIMES=1, see src/widgets/StartupTimes.h); this script makes the tables with
# bench/make_table_bench, starts the program under a private Xvfb and Openbox with HOME and
# the XDG folders in a scratch folder, types the password "bench" into the unlock dialog,
# closes the window after the paint and collects the line. Needs Xvfb, openbox, xprop,
# xdotool and dbus-daemon.
set -u

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build/release"
rounds=7
warmup=1
usage() {
    sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
}
while getopts "b:r:w:h" opt; do
    case "$opt" in
        b) build="$OPTARG" ;;
        r) rounds="$OPTARG" ;;
        w) warmup="$OPTARG" ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
sizes=(0)
for size in "${@:-10000 100000}"; do
    for s in $size; do
        [[ "$s" =~ ^[0-9]+$ ]] || usage
        [ "$s" = 0 ] || sizes+=("$s")
    done
done

program="$build/Vantry"
maker="$build/bench/make_table_bench"
for file in "$program" "$maker"; do
    [ -x "$file" ] || { echo "missing $file: build Vantry and make_table_bench in $build" >&2; exit 2; }
done
for tool in Xvfb openbox xprop xdotool dbus-daemon; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

scratch=$(mktemp -d /tmp/vantry-startup-bench.XXXXXX)
source "$here/x_session.sh"

# One program folder per size: the program looks for its table beside itself.
for size in "${sizes[@]}"; do
    mkdir -p "$scratch/tables" "$scratch/run-$size"
    cp "$program" "$scratch/run-$size/"
    "$maker" "$scratch/tables/$size.db" "$size" || { echo "could not make the $size table" >&2; exit 1; }
    echo "table of $size accounts: $(stat -c %s "$scratch/tables/$size.db") bytes"
done

# One start of the program on the table of $1 accounts; sets line to its phase times. Runs
# in this shell, not a subshell, so that cleanup knows the program's pid.
run_once() {
    local dir="$scratch/run-$1" dialog main
    line=""
    rm -f "$dir/tesk.ini" "$dir/Passwd.db.lock"
    cp "$scratch/tables/$1.db" "$dir/Passwd.db"
    VANTRY_STARTUP_TIMES=1 QT_QPA_PLATFORM=xcb "$dir/Vantry" >/dev/null 2>"$dir/stderr" &
    app_pid=$!
    started Vantry "$app_pid"
    if dialog=$(window_of "マスターパスワード"); then
        xdotool windowactivate --sync "$dialog" 2>/dev/null
        xdotool type --delay 20 "bench"
        xdotool key Return
        for _ in $(seq 1200); do
            line=$(grep -m1 '^startup-ms ' "$dir/stderr")
            if [ -n "$line" ]; then
                # The program's peak resident memory so far, in KiB.
                line="$line peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$app_pid/status")"
                break
            fi
            kill -0 "$app_pid" 2>/dev/null || break
            sleep 0.05
        done
    fi
    # Closed as a user closes it, through the window manager; killed if that fails.
    if main=$(window_of "パスワード管理"); then
        xdotool windowactivate --sync "$main" 2>/dev/null
        xdotool key alt+F4
    fi
    for _ in $(seq 200); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -KILL "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    app_pid=""
    if [ -z "$line" ]; then
        echo "run on $1 accounts gave no times; its stderr:" >&2
        cat "$dir/stderr" >&2
        return 1
    fi
}

# Rows: size dialog unlock kdf window open paint counted peak-KiB
results="$scratch/results"
: >"$results"
for round in $(seq $((warmup + rounds))); do
    for size in "${sizes[@]}"; do
        run_once "$size" || exit 1
        [ "$round" -le "$warmup" ] && continue
        echo "$line" | awk -v size="$size" '{
            for (i = 2; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
            counted = v["dialog"] + v["unlock"] - v["kdf"] + v["window"] + v["open"] + v["paint"]
            printf "%d %s %s %s %s %s %s %.3f %s\n", size, v["dialog"], v["unlock"], v["kdf"],
                v["window"], v["open"], v["paint"], counted, v["peak"]
        }' >>"$results"
    done
    [ "$round" -gt "$warmup" ] && echo "round $((round - warmup)) of $rounds done" >&2
done

median() {  # median of column $2 over the rows of size $1
    awk -v size="$1" -v col="$2" '$1 == size { print $col }' "$results" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo
echo "Start-up, median of $rounds interleaved runs, milliseconds (counted = dialog + unlock - kdf + window + open + paint):"
printf '%9s %8s %8s %7s %8s %8s %8s %9s %7s\n' accounts dialog unlock kdf window open paint counted ratio
reference=$(median 0 8)
for size in "${sizes[@]}"; do
    counted=$(median "$size" 8)
    printf '%9d %8.1f %8.1f %7.2f %8.1f %8.1f %8.1f %9.1f %7.2f\n' "$size" \
        "$(median "$size" 2)" "$(median "$size" 3)" "$(median "$size" 4)" "$(median "$size" 5)" \
        "$(median "$size" 6)" "$(median "$size" 7)" "$counted" \
        "$(awk -v a="$counted" -v b="$reference" 'BEGIN { print a / b }')"
done
echo
echo "Peak resident memory at the first paint, median, MiB:"
printf '%9s %9s %11s\n' accounts peak "over empty"
empty_peak=$(median 0 9)
for size in "${sizes[@]}"; do
    peak=$(median "$size" 9)
    printf '%9d %9.1f %11.1f\n' "$size" "$(awk -v a="$peak" 'BEGIN { print a / 1024 }')" \
        "$(awk -v a="$peak" -v b="$empty_peak" 'BEGIN { print (a - b) / 1024 }')"
done
echo
echo "counted, each run in order (for the spread):"
for size in "${sizes[@]}"; do
    printf '%9d ' "$size"
    awk -v size="$size" '$1 == size { printf " %.1f", $8 } END { print "" }' "$results"
done
