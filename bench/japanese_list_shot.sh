#!/usr/bin/env bash
# Screenshots of the list in the Japanese order: starts the program under a private Xvfb
# and Openbox on a table of mixed names (hiragana, katakana and half-width forms of the
# same kana, voiced and small kana, Latin of both widths and cases, digits, kanji), shows
# 全て表示 and then the tabs あ and か, then types がいど into the search box (Ctrl+F), and
# writes one PNG each into OUTDIR.
#   japanese_list_shot.sh [-b BUILD] OUTDIR
set -u

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build/release"
while getopts "b:h" opt; do
    case "$opt" in
        b) build="$OPTARG" ;;
        *) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
out="${1:?OUTDIR}"
mkdir -p "$out"
for tool in Xvfb openbox xprop xdotool dbus-daemon import; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 77; }
done

scratch=$(mktemp -d /tmp/vantry-japanese-shot.XXXXXX)
source "$here/x_session.sh"

master="Shot-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
run="$scratch/run"
mkdir -p "$run"
cp "$build/Vantry" "$run/Vantry"
cat >"$scratch/names" <<'NAMES'
ｱﾙﾊﾞﾑ
アサヒ
あさひ
ｱｻﾋ
アイドル
あいさつ
ヴィクトリア
ぁぃ
ガイド
ｶﾞｲﾄﾞ
かめ
カメラ
ゲーム
っぷ
つばさ
ぱれっと
はな
ゐど
わに
Zoo
apple
Apple
Ａｐｐｌｅ
１２３
1password
銀行
漢字
NAMES
"$build/bench/make_table_bench" "$run/Passwd.db" 27 --password "$master" \
    --names "$scratch/names" || { echo "could not make the table" >&2; exit 1; }

(cd "$run" && QT_QPA_PLATFORM=xcb exec ./Vantry >/dev/null 2>"$scratch/stderr") &
app_pid=$!
started Vantry "$app_pid"
dialog=$(window_matching "^マスターパスワード$") || { echo "no unlock dialog" >&2; exit 1; }
xdotool windowactivate --sync "$dialog" 2>/dev/null
xdotool type --delay 15 "$master"
xdotool key Return
main=$(window_matching "^パスワード管理") || { echo "no main window" >&2; exit 1; }
xdotool windowactivate --sync "$main" 2>/dev/null
sleep 1
import -window "$main" "$out/all.png"
# The tabs あ and か, at their place in the window's layout (TAB_A, TAB_KA: "X Y").
click_tab() {  # click_tab X Y FILE
    xdotool mousemove --window "$main" "$1" "$2" click 1
    sleep 0.5
    import -window "$main" "$out/$3"
}
click_tab ${TAB_A:-70 300} a.png
click_tab ${TAB_KA:-92 300} ka.png
# The search box, typed in hiragana: the katakana names of every width are found.
xdotool key ctrl+f
sleep 0.3
xdotool type --delay 60 "がいど"
sleep 0.8
import -window "$main" "$out/search.png"
echo "screenshots in $out"
