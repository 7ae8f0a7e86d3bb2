#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh), checks what it holds, installs it, and
# runs the installed program as a user would: under a private Xvfb and Openbox, with a
# fresh HOME and no XDG variables. A first start asks for a new master password and
# keeps the table in ~/.local/share/vantry and the settings in ~/.config/vantry, nothing
# in /usr/bin; a second start asks for that master password and shows the list. The
# package is removed at the end (and first, when an earlier run left it installed).
# Needs root or sudo. Each failed step says what failed and exits 1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
app_id=jp.vantry.Vantry

fail() {
    echo "package check failed: $*" >&2
    exit 1
}
step() {
    echo "-- $*"
}

step "building the package"
deb=$(bash "$root/scripts/package.sh" | tail -n1)
[ -f "$deb" ] || fail "scripts/package.sh printed no package ($deb)"
echo "$deb"

step "checking its contents"
contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|')
expected=(/usr/bin/vantry /usr/bin/vantry-cli /usr/share/man/man1/vantry-cli.1.gz
    /usr/share/applications/$app_id.desktop
    /usr/share/metainfo/$app_id.metainfo.xml /usr/share/icons/hicolor/scalable/apps/$app_id.svg)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for file in "${expected[@]}"; do
    grep -qx "$file" <<<"$contents" || fail "the package lacks $file"
done
files=$(grep -v '/$' <<<"$contents")
[ "$(wc -l <<<"$files")" -eq "${#expected[@]}" ] ||
    fail "the package holds files besides the program's own:"$'\n'"$files"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q "libqt6widgets6" <<<"$depends" || fail "the dependencies lack the toolkit: $depends"
grep -q "libsodium" <<<"$depends" || fail "the dependencies lack libsodium: $depends"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "the section is not utils"

uninstall() {
    if dpkg-query -W -f='${Status}' vantry 2>/dev/null | grep -q "install ok installed"; then
        DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get remove -y -qq vantry >/dev/null
    fi
}
step "installing it"
uninstall
DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "$deb" >/dev/null ||
    fail "apt-get could not install $deb"
[ -x /usr/bin/vantry ] || fail "/usr/bin/vantry was not installed"
[ -x /usr/bin/vantry-cli ] || fail "/usr/bin/vantry-cli was not installed"

step "validating the desktop entry and the metainfo"
desktop-file-validate "/usr/share/applications/$app_id.desktop" ||
    fail "desktop-file-validate refused the installed desktop entry"
appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "appstreamcli refused the installed metainfo"

for tool in Xvfb openbox xprop xdotool dbus-daemon; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh)"
done
scratch=$(mktemp -d /tmp/vantry-package-check.XXXXXX)
source "$root/bench/x_session.sh"
# The session's clean-up, then the package's; the exit status is the check's.
trap 'status=$?; set +e; cleanup; uninstall; exit $status' EXIT
# A user who never ran the program: a fresh HOME, and the XDG defaults.
export HOME="$scratch/user"
mkdir -m 700 "$HOME"
# XDG_RUNTIME_DIR stays: the private session bus lives there.
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
data="$HOME/.local/share/vantry"
config="$HOME/.config/vantry"
bin_before=$(ls -A /usr/bin)
master="Check-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"

# Screenshots of each start and of a failure, kept after the run.
shots="$root/build/package-check"
mkdir -p "$shots"
shot() {  # shot NAME
    command -v import >/dev/null && import -window root "$shots/$1.png" 2>/dev/null
    return 0
}
start_program() {
    (cd "$scratch" && QT_QPA_PLATFORM=xcb exec /usr/bin/vantry >/dev/null 2>"$scratch/stderr") &
    app_pid=$!
    started vantry "$app_pid"
    # The shell before it has run exec is not the program yet.
    for _ in $(seq 100); do
        [ "$(readlink "/proc/$app_pid/exe")" = /usr/bin/vantry ] && return 0
        sleep 0.05
    done
    fail "the program did not start from /usr/bin/vantry: $(cat "$scratch/stderr")"
}
# The main window once the master password dialog has gone: the key takes a while.
main_window() {
    for _ in $(seq 600); do
        xdotool search --onlyvisible --pid "$app_pid" --name "マスターパスワード" >/dev/null 2>&1 || break
        sleep 0.05
    done
    main=$(window_of "パスワード管理") ||
        { shot no-main-window; fail "no main window after the master password: $(cat "$scratch/stderr")"; }
}
close_program() {
    # Found again: setting a window's flags gives it a new X window.
    main=$(window_of "パスワード管理") || fail "the main window went away"
    xdotool windowactivate --sync "$main" 2>/dev/null
    xdotool key alt+F4
    for _ in $(seq 200); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$app_pid" 2>/dev/null && { shot not-closed; fail "the program did not close"; }
    wait "$app_pid" || fail "the program ended with an error: $(cat "$scratch/stderr")"
    app_pid=""
}
mode_of() {
    stat -c %a "$1"
}

step "first start: a new master password"
start_program
dialog=$(window_matching "マスターパスワード$") ||
    { shot no-dialog; fail "no master password dialog: $(cat "$scratch/stderr")"; }
[ "$(xdotool getwindowname "$dialog")" = "新しいマスターパスワード" ] ||
    fail "a first start asked for '$(xdotool getwindowname "$dialog")', not a new master password"
xdotool windowactivate --sync "$dialog" 2>/dev/null
xdotool type --delay 15 "$master"
xdotool key Tab
xdotool type --delay 15 "$master"
xdotool key Return
main_window
shot first-start
[ -f "$data/Passwd.db" ] || { shot no-table; fail "no table at $data/Passwd.db"; }
[ "$(mode_of "$data/Passwd.db")" = 600 ] || fail "the table's mode is $(mode_of "$data/Passwd.db"), not 600"
for folder in "$HOME/.local" "$HOME/.local/share" "$data"; do
    [ "$(mode_of "$folder")" = 700 ] || fail "$folder has mode $(mode_of "$folder"), not 700"
done
close_program
[ -f "$config/tesk.ini" ] || fail "no settings file at $config/tesk.ini"
for folder in "$HOME/.config" "$config"; do
    [ "$(mode_of "$folder")" = 700 ] || fail "$folder has mode $(mode_of "$folder"), not 700"
done
[ "$(ls -A /usr/bin)" = "$bin_before" ] ||
    fail "the program left files in /usr/bin: $(diff <(echo "$bin_before") <(ls -A /usr/bin) | grep '^>')"

step "second start: the master password given before"
start_program
dialog=$(window_matching "マスターパスワード$") ||
    { shot no-dialog-again; fail "no master password dialog on the second start: $(cat "$scratch/stderr")"; }
[ "$(xdotool getwindowname "$dialog")" = "マスターパスワード" ] ||
    fail "the second start asked for '$(xdotool getwindowname "$dialog")', not the master password"
xdotool windowactivate --sync "$dialog" 2>/dev/null
xdotool type --delay 15 "$master"
xdotool key Return
main_window
shot second-start
# The about box names the folders in use.
xdotool windowactivate --sync "$main" 2>/dev/null
xdotool key alt+a
about=$(window_of "ﾊﾞｰｼﾞｮﾝ情報") || { shot no-about-box; fail "ﾊﾞｰｼﾞｮﾝ情報 did not open the about box"; }
shot about-box
xdotool windowactivate --sync "$about" 2>/dev/null
xdotool key Return
for _ in $(seq 200); do
    xdotool search --onlyvisible --pid "$app_pid" --name "ﾊﾞｰｼﾞｮﾝ情報" >/dev/null 2>&1 || break
    sleep 0.05
done
close_program
[ "$(ls -A /usr/bin)" = "$bin_before" ] || fail "the program left files in /usr/bin"

step "the command-line tool: the same table, found by the same rule"
printf '%s\n' "$master" | /usr/bin/vantry-cli add Package --generate --password-fd 0 ||
    fail "vantry-cli add failed on the table the program made"
listed=$(printf '%s\n' "$master" | /usr/bin/vantry-cli list --password-fd 0) ||
    fail "vantry-cli list failed"
grep -qx Package <<<"$listed" || fail "vantry-cli list does not show the account it added: $listed"
[ "$(ls -A /usr/bin)" = "$bin_before" ] || fail "vantry-cli left files in /usr/bin"
echo "package check passed: $deb"
