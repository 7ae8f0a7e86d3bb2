# Sourced by the benchmarks that run the window program: starts a private Xvfb, Openbox
# and session bus for it, with HOME and the XDG folders in $scratch (made by the caller),
# and ends them and removes $scratch on exit. The caller keeps the program's pid in
# app_pid, and names what it starts with `started NAME PID` so that a guard ends it
# should the caller die without its trap.
xvfb_pid=""
openbox_pid=""
bus_pid=""
app_pid=""
stop() {
    [ -n "$1" ] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null
}
cleanup() {
    if [ -n "$app_pid" ]; then kill -KILL "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null; fi
    stop "$openbox_pid"
    stop "$bus_pid"
    stop "$xvfb_pid"
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP PIPE
# Should this shell die without its trap, a guard ends what it started (named in
# $scratch/pids, checked by name) and removes the scratch folder.
mkdir "$scratch/pids"
(
    trap '' INT TERM HUP
    while kill -0 $$ 2>/dev/null; do sleep 0.5; done
    for file in "$scratch"/pids/*; do
        [ -f "$file" ] || continue
        pid=$(cat "$file")
        grep -q "$(basename "$file")" "/proc/$pid/cmdline" 2>/dev/null && kill "$pid"
    done
    rm -rf "$scratch"
) </dev/null >/dev/null 2>&1 &
started() {  # started NAME PID: NAME is in the program's command line
    echo "$2" >"$scratch/pids/$1"
}

# Nothing of the user's is read or written: every folder the program or the toolkit may
# use is in the scratch folder, and the session bus is a private one.
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Xvfb picks a free display itself and writes its number to the given descriptor.
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
started Xvfb "$xvfb_pid"
exec 3>&-
for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    sleep 0.1
done
[ -s "$scratch/display" ] || { echo "Xvfb did not start" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
display=$(head -n1 "$scratch/display")
export DISPLAY=":$display"

args=()
[ -f /etc/xdg/openbox/rc.xml ] && args=(--config-file /etc/xdg/openbox/rc.xml)
openbox "${args[@]}" >"$scratch/openbox.log" 2>&1 &
openbox_pid=$!
started openbox "$openbox_pid"
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" ||
    { echo "Openbox did not start" >&2; cat "$scratch/openbox.log" >&2; exit 1; }

export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" >"$scratch/bus.log" 2>&1 &
bus_pid=$!
started dbus-daemon "$bus_pid"
for _ in $(seq 50); do
    [ -S "$XDG_RUNTIME_DIR/bus" ] && break
    sleep 0.1
done

# Waits until a visible window of the program has a title matching the pattern $1 and
# prints its id.
window_matching() {
    local id
    for _ in $(seq 600); do
        kill -0 "$app_pid" 2>/dev/null || return 1
        id=$(xdotool search --onlyvisible --pid "$app_pid" --name "$1" 2>/dev/null | head -n1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.05
    done
    return 1
}

# Waits until the program's window titled exactly $1 is visible and prints its id.
window_of() {
    window_matching "^$1\$"
}
