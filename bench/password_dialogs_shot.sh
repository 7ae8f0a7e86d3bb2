#!/usr/bin/env bash
# Screenshots of the password boxes with what a Japanese input method types: starts the
# program under a private Xvfb and Openbox on an empty folder and writes one PNG into
# OUTDIR for each of the first-run dialog (full-width letters typed, 表示 on), the add and
# change forms with their full-width warning, the change of the master password, the lock
# screen and the unlock dialog (日本語入力を使う and 表示 on, kana typed).
#   password_dialogs_shot.sh [-b BUILD] OUTDIR
set -u

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build/release"
while getopts "b:h" opt; do
    case "$opt" in
        b) build="$OPTARG" ;;
        *) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
out="${1:?OUTDIR}"
mkdir -p "$out"
for tool in Xvfb openbox xprop xdotool dbus-daemon import; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 77; }
done

scratch=$(mktemp -d /tmp/vantry-password-shot.XXXXXX)
source "$here/x_session.sh"

master="Shot-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
run="$scratch/run"
mkdir -p "$run"
cp "$build/Vantry" "$run/Vantry"

start_program() {
    (cd "$run" && QT_QPA_PLATFORM=xcb exec ./Vantry >/dev/null 2>>"$scratch/stderr") &
    app_pid=$!
    started Vantry "$app_pid"
}
# shot WINDOW FILE: the window with its frame, cut from the screen.
shot() {
    sleep 0.6
    eval "$(xdotool getwindowgeometry --shell "$1")"
    import -window root -crop "$((WIDTH + 16))x$((HEIGHT + 52))+$((X - 8))+$((Y - 44))" \
        +repage "$out/$2"
}
focus() {
    xdotool windowactivate --sync "$1" 2>/dev/null
    sleep 0.6
}
# Waits until no visible window of the program is titled exactly $1.
wait_gone() {
    for _ in $(seq 1200); do
        xdotool search --onlyvisible --pid "$app_pid" --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.05
    done
    return 1
}
type_text() {
    xdotool type --delay 40 "$1"
}

start_program
dialog=$(window_of "新しいマスターパスワード") || { echo "no first-run dialog" >&2; exit 1; }
focus "$dialog"
type_text "ｐａｓｓ１２３"
xdotool key Tab
type_text "ｐａｓｓ１２３"
xdotool key alt+s
shot "$dialog" new_password.png
# The master password the rest runs on, typed again in both boxes.
xdotool key alt+s alt+p ctrl+a
type_text "$master"
xdotool key alt+r ctrl+a
type_text "$master"
xdotool key Return
wait_gone "新しいマスターパスワード" || { echo "the key was not made" >&2; exit 1; }
main=$(window_matching "^パスワード管理") || { echo "no main window" >&2; exit 1; }
focus "$main"

xdotool key alt+e a
form=$(window_of "データ登録") || { echo "no add form" >&2; exit 1; }
focus "$form"
type_text "Bank"
xdotool key Tab Tab
type_text "ｈｉｍｉｔｓｕ　１"
shot "$form" add_account.png
xdotool key Return
question=$(window_of "確認") || { echo "no question" >&2; exit 1; }
shot "$question" question.png
xdotool key alt+y
sleep 1

focus "$main"
# The change command wants a highlighted row: the first one of the list (GRID_ROW: "X Y").
xdotool mousemove --window "$main" ${GRID_ROW:-80 50} click 1
sleep 0.3
xdotool key alt+e c
form=$(window_of "データ変更") || { echo "no change form" >&2; exit 1; }
focus "$form"
shot "$form" change_account.png
xdotool key Escape
sleep 0.5

focus "$main"
xdotool key alt+f m
dialog=$(window_of "マスターパスワードの変更") || { echo "no change dialog" >&2; exit 1; }
focus "$dialog"
type_text "$master"
xdotool key alt+p
type_text "かぎＫｅｙ"
xdotool key alt+j alt+s
shot "$dialog" change_master_password.png
xdotool key Escape
sleep 0.5

focus "$main"
xdotool key ctrl+l
sleep 0.5
type_text "ひみつの鍵"
xdotool key alt+j alt+s
shot "$main" lock_screen.png

kill "$app_pid" && wait "$app_pid" 2>/dev/null
start_program
dialog=$(window_of "マスターパスワード") || { echo "no unlock dialog" >&2; exit 1; }
focus "$dialog"
type_text "ひみつの鍵"
xdotool key alt+j alt+s
shot "$dialog" unlock.png
echo "screenshots in $out"
