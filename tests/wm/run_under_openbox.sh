#!/usr/bin/env bash
# Runs a window test program on a private Xvfb display under Openbox, on the xcb
# platform. Exits 77 (skipped) when Xvfb or Openbox is not installed.
set -u
program="$1"
shift
for tool in Xvfb openbox xprop; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

workdir=$(mktemp -d)
xvfb_pid=""
openbox_pid=""
cleanup() {
    [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null && wait "$openbox_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$workdir"
}
trap cleanup EXIT

# Starts a private Xvfb (it picks a free display itself and writes its number to the
# given descriptor) and Openbox on it; 1 when either does not come up.
start_display() {
    rm -f "$workdir/display"
    exec 3>"$workdir/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$workdir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 100); do
        [ -s "$workdir/display" ] && break
        sleep 0.1
    done
    [ -s "$workdir/display" ] || { echo "Xvfb did not start"; cat "$workdir/xvfb.log"; return 1; }
    export DISPLAY=":$(head -n1 "$workdir/display")"

    # The packaged configuration, so that a user's own does not change the title bars.
    local args=()
    [ -f /etc/xdg/openbox/rc.xml ] && args=(--config-file /etc/xdg/openbox/rc.xml)
    HOME="$workdir" XDG_CONFIG_HOME="$workdir" openbox "${args[@]}" >"$workdir/openbox.log" 2>&1 &
    openbox_pid=$!
    # Openbox is ready once it has named itself on the root window.
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
        sleep 0.1
    done
    echo "Openbox did not start on $DISPLAY"
    cat "$workdir/openbox.log" "$workdir/xvfb.log"
    return 1
}

# Another test's display starting at the same moment can, rarely, leave Openbox without
# one: the display is started afresh, up to three times, before the test counts as failed.
started=0
for attempt in 1 2 3; do
    if start_display; then
        started=1
        break
    fi
    [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null && wait "$openbox_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    openbox_pid=""
    xvfb_pid=""
    echo "display attempt $attempt failed"
done
[ "$started" = 1 ] || exit 1

QT_QPA_PLATFORM=xcb "$program" "$@"
