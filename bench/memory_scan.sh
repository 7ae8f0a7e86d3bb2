#!/usr/bin/env bash
# Memory scan of the window program: what is left of the accounts and of the master
# password in the program's memory once it is locked.
#
#   bench/memory_scan.sh [-b BUILD_DIR] [-p PROGRAM] [-c CYCLES] [-x] [COUNT]
#
# Makes a table of COUNT realistic accounts (default 300) under a random master password
# (bench/make_table_bench --needles), starts the program under a private Xvfb and Openbox,
# types the password, clicks into the list (which copies a field, as a user's click does),
# pages through every row, searches, and locks with Ctrl+L. It scans the program's memory
# (bench/memory_scan) with the password typed but not yet given and while unlocked, the
# references that show the scan finds the texts, then after the first lock, then after CYCLES (default 10) unlock and lock cycles
# in all. Each scan counts the copies of every account text and of the master password,
# in UTF-8 and UTF-16. BUILD_DIR holds bench/make_table_bench and bench/memory_scan
# (default build/release); PROGRAM is the program to scan (default BUILD_DIR/Vantry).
# Reading the program's memory needs root or the right to trace it. With -x it is a check
# (the ctest memory_after_lock_x11): it fails when any copy is left after a lock, and
# exits 77 (skipped) where Xvfb and the tools are missing or the memory cannot be read.
set -u

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build/release"
program=""
cycles=10
check=0
usage() {
    sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
}
while getopts "b:p:c:xh" opt; do
    case "$opt" in
        x) check=1 ;;
        b) build="$OPTARG" ;;
        p) program="$OPTARG" ;;
        c) cycles="$OPTARG" ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
count="${1:-300}"
[[ "$count" =~ ^[0-9]+$ && "$cycles" =~ ^[0-9]+$ && "$cycles" -ge 1 ]] || usage
[ -n "$program" ] || program="$build/Vantry"
maker="$build/bench/make_table_bench"
scanner="$build/bench/memory_scan"
for file in "$program" "$maker" "$scanner"; do
    [ -x "$file" ] || { echo "missing $file" >&2; exit 2; }
done
missing=2
[ "$check" = 1 ] && missing=77
for tool in Xvfb openbox xprop xdotool dbus-daemon; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit "$missing"; }
done

scratch=$(mktemp -d /tmp/vantry-memory-scan.XXXXXX)
source "$here/x_session.sh"

master="Scan-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
run="$scratch/run"
mkdir -p "$run"
cp "$program" "$run/Vantry"
"$maker" "$run/Passwd.db" "$count" --password "$master" --needles "$scratch/needles" ||
    { echo "could not make the table" >&2; exit 1; }

scan() {  # scan LABEL: prints the scan's lines under LABEL, sets copies to the total
    local out
    # Deferred deletions and the lock's own clean-up run from the event loop.
    sleep 1
    out=$("$scanner" "$app_pid" "$scratch/needles")
    case $? in
        0) ;;
        77) echo "the program's memory cannot be read here" >&2; exit 77 ;;
        *) echo "scan failed" >&2; exit 1 ;;
    esac
    echo "$1:"
    echo "$out" | sed 's/^/  /'
    copies=$(echo "$out" | awk '/^total-copies/ { print $2 }')
}

# Unlocked: the list is shown and paged through, a click copies a field.
browse() {
    main=$(window_matching "^パスワード管理") || { echo "no main window" >&2; exit 1; }
    xdotool windowactivate --sync "$main" 2>/dev/null
    xdotool mousemove --window "$main" 120 90 click 1
    xdotool key --delay 30 Page_Down Page_Down Page_Down ctrl+End ctrl+Home
    for _ in $(seq $((count / 10 + 1))); do xdotool key Page_Down; done
    # A search reads every account's fields into the search index; Esc ends it, the index
    # stays until the lock.
    xdotool key ctrl+f
    xdotool type --delay 15 "e"
    xdotool key Escape
}

title_has() {  # title_has PATTERN: waits until the main window's title matches (grep -E)
    for _ in $(seq 600); do
        kill -0 "$app_pid" 2>/dev/null || return 1
        xdotool getwindowname "$main" 2>/dev/null | grep -qE "$1" && return 0
        sleep 0.05
    done
    return 1
}

lock() {
    xdotool key ctrl+l
    title_has "ロック中" || { echo "the program did not lock" >&2; exit 1; }
}

unlock() {
    xdotool type --delay 15 "$master"
    xdotool key Return
    title_has "^パスワード管理( - .*)?$" && return 0
    echo "the program did not unlock" >&2
    command -v import >/dev/null && import -window root /tmp/memory-scan-unlock.png
    exit 1
}

(cd "$run" && QT_QPA_PLATFORM=xcb exec ./Vantry >/dev/null 2>"$scratch/stderr") &
app_pid=$!
started Vantry "$app_pid"
dialog=$(window_matching "^マスターパスワード$") || { echo "no unlock dialog" >&2; cat "$scratch/stderr" >&2; exit 1; }
xdotool windowactivate --sync "$dialog" 2>/dev/null
xdotool type --delay 15 "$master"
scan "password typed, not yet given (reference for the master password)"
xdotool key Return

browse
scan "unlocked (reference)"
reference=$copies
lock
scan "after 1 lock"
first=$copies
for cycle in $(seq 2 "$cycles"); do
    unlock
    browse
    lock
done
last=$first
if [ "$cycles" -gt 1 ]; then
    scan "after $cycles unlock and lock cycles"
    last=$copies
fi
echo
echo "copies: unlocked $reference, after 1 lock $first, after $cycles cycles $last"
if [ "$check" = 1 ]; then
    [ "$reference" -gt 0 ] || { echo "the reference scan found nothing: the scan shows nothing" >&2; exit 1; }
    [ "$first" = 0 ] && [ "$last" = 0 ] || { echo "copies are left after a lock" >&2; exit 1; }
fi
