/*
 * Returns the usage texts of vantry-cli in English or Japanese from strings compiled into the
 * program. A map keyed by command name holds one pair of texts per entry; the lookup picks one by
 * language and appends the shared table options where the command takes them. The texts repeat by
 * hand what CommandLine.cpp accepts, so a changed option or argument has to be changed in both
 * files. CommandLine::parse lets a help request through only for an empty command or one in its
 * own table, and the lookup throws for a key it lacks, so both tables must hold the same commands.
 */
#include "cli/CommandHelp.h"

#include <map>

namespace {

// Both pointers refer to string literals, which live as long as the program, so nothing here is
// freed. Both have to be set in each entry, because text() builds a std::string from the chosen
// one and a null pointer there is undefined behaviour.
struct HelpText {
    const char* english;
    const char* japanese;
};

// Kept apart from the map because eight commands share it. It starts at the beginning of a line
// and ends with a newline, so text() can append it to a usage text with nothing in between.
const char* const kTableOptions =
    "  --table FILE       the table file (default: beside vantry-cli when Passwd.db or\n"
    "                     tesk.ini is there, else ~/.local/share/vantry/Passwd.db)\n"
    "  --password-fd N    read the master password from file descriptor N, one a line\n";
// The same options as in kTableOptions, to be changed together with it. One flag in text() chooses
// both the usage text and this block, so the two parts of an answer are in the same language.
const char* const kTableOptionsJa =
    "  --table FILE       テーブルファイル (既定: vantry-cli と同じフォルダーに Passwd.db か\n"
    "                     tesk.ini があればそこ、なければ ~/.local/share/vantry/Passwd.db)\n"
    "  --password-fd N    マスターパスワードをファイル記述子 N から1行ずつ読みます\n";

// The map is built on the first call and lives until the program exits, so references into it stay
// valid. Adjacent literals are joined by the compiler with nothing between them, so a line of
// output ends only where "\n" is written: in the "edit" entry, "[--mail " and "ADDRESS]" are two
// literals but one printed line.
const std::map<std::string, HelpText>& texts() {
    // A command added to specs() in CommandLine.cpp needs an entry here too, otherwise its --help
    // passes the parser and then fails in text(). The order of the entries has no effect on what
    // is printed, since the map sorts its keys; the order users see is written out in the text
    // under "".
    static const std::map<std::string, HelpText> table = {
        {"",
         {"usage: vantry-cli COMMAND [OPTIONS]\n"
          "\n"
          "  list       names of the accounts, one a line, in the window's order\n"
          "  show       the fields of one account\n"
          "  add        add an account\n"
          "  edit       change an account\n"
          "  remove     remove an account\n"
          "  export     write the accounts to an exchange file\n"
          "  import     read accounts from an exchange file\n"
          "  passwd     change the master password\n"
          "  generate   print a new random password\n"
          "\n"
          "vantry-cli COMMAND --help describes a command. The master password is read from\n"
          "the terminal without echo, or with --password-fd N from a file descriptor.\n"
          "Exit status: 0 done, 1 refused (one line on stderr), 2 bad command line.\n",
          "使い方: vantry-cli コマンド [オプション]\n"
          "\n"
          "  list       アカウント名を1行に1つ、ウィンドウと同じ順に表示します\n"
          "  show       1つのアカウントの項目を表示します\n"
          "  add        アカウントを追加します\n"
          "  edit       アカウントを変更します\n"
          "  remove     アカウントを削除します\n"
          "  export     アカウントをテキストファイルに書き出します\n"
          "  import     テキストファイルからアカウントを読み込みます\n"
          "  passwd     マスターパスワードを変更します\n"
          "  generate   新しいパスワードを生成して表示します\n"
          "\n"
          "vantry-cli コマンド --help で各コマンドの説明を表示します。マスターパスワードは\n"
          "端末からエコーなしで、または --password-fd N でファイル記述子から読みます。\n"
          "終了コード: 0 成功、1 実行できない (標準エラーに1行)、2 コマンドラインの誤り\n"}},
        {"list",
         {"usage: vantry-cli list [--tab TAB] [--json]\n"
          "  --tab TAB   あ か さ た な は ま や ら わ 漢字 (or kanji), A to Z, 全て (or all)\n"
          "  --json      a JSON array of the names\n",
          "使い方: vantry-cli list [--tab タブ] [--json]\n"
          "  --tab タブ  あ か さ た な は ま や ら わ 漢字 (kanji)、A〜Z、全て (all)\n"
          "  --json      名前の JSON 配列\n"}},
        {"show",
         {"usage: vantry-cli show NAME [--field id|password|homepage|mail|notes] [--reveal]\n"
          "                          [--json]\n"
          "  The password shows as ●●●●●● unless --reveal. --field prints that value alone,\n"
          "  with a newline only when standard output is a terminal (\"| xclip\" gets the\n"
          "  bare value). --json prints an object; the password only with --reveal.\n",
          "使い方: vantry-cli show 名前 [--field id|password|homepage|mail|notes] [--reveal]\n"
          "                           [--json]\n"
          "  パスワードは --reveal がなければ ●●●●●● と表示します。--field はその値だけを\n"
          "  表示し、改行は標準出力が端末のときだけ付けます。--json はオブジェクトを表示\n"
          "  し、パスワードは --reveal のときだけ含めます。\n"}},
        {"add",
         {"usage: vantry-cli add NAME [--user ID] [--homepage URL] [--mail ADDRESS]\n"
          "                         [--notes TEXT] [--password-stdin | --generate [LENGTH]]\n"
          "  The password is asked twice on the terminal, read from the first line of\n"
          "  standard input (--password-stdin) or generated (8 to 64, default 20).\n",
          "使い方: vantry-cli add 名前 [--user ID] [--homepage URL] [--mail アドレス]\n"
          "                          [--notes 文字列] [--password-stdin | --generate [長さ]]\n"
          "  パスワードは端末で2回尋ねるか、標準入力の1行目から読むか (--password-stdin)、\n"
          "  生成します (8〜64文字、既定 20)。\n"}},
        {"edit",
         {"usage: vantry-cli edit NAME [--rename NEW] [--user ID] [--homepage URL] [--mail "
          "ADDRESS]\n"
          "                 [--notes TEXT] [--password | --password-stdin | --generate [LENGTH]]\n"
          "  Only the fields given change. --password asks for the new one on the terminal.\n",
          "使い方: vantry-cli edit 名前 [--rename 新しい名前] [--user ID] [--homepage URL]\n"
          "                 [--mail アドレス] [--notes 文字列]\n"
          "                 [--password | --password-stdin | --generate [長さ]]\n"
          "  指定した項目だけを変更します。--password は端末で新しいパスワードを尋ねます。\n"}},
        {"remove", {"usage: vantry-cli remove NAME\n", "使い方: vantry-cli remove 名前\n"}},
        {"export",
         {"usage: vantry-cli export FILE [--utf8]\n"
          "  Shift-JIS as the window writes it, or UTF-8 with --utf8. A value Shift-JIS\n"
          "  would change stops the export. The file is readable by you only.\n",
          "使い方: vantry-cli export ファイル [--utf8]\n"
          "  ウィンドウと同じ Shift-JIS、または --utf8 で UTF-8 で書き出します。Shift-JIS で\n"
          "  変わってしまう値があれば書き出しません。ファイルは本人だけが読めます。\n"}},
        {"import",
         {"usage: vantry-cli import FILE --replace|--add [--accept-losses]\n"
          "  --replace stores the file's accounts in place of all; --add adds them and\n"
          "  refuses a name the table holds. All or nothing. Values that cannot be kept as\n"
          "  they are (cut to their width) are listed after an import; --replace refuses\n"
          "  them unless --accept-losses is given.\n",
          "使い方: vantry-cli import ファイル --replace|--add [--accept-losses]\n"
          "  --replace は全アカウントをファイルの内容に置き換え、--add は追加します (同じ名前\n"
          "  があれば何も変えません)。すべて読み込むか、何も変えないかのどちらかです。\n"
          "  そのままでは保てない値 (幅で切られる値) は読み込み後に示します。--replace は\n"
          "  --accept-losses がなければそのような値のあるファイルを拒みます。\n"}},
        {"passwd",
         {"usage: vantry-cli passwd\n"
          "  Asks for the master password, then the new one twice. With --password-fd N\n"
          "  the current and the new password are read from N, one a line.\n",
          "使い方: vantry-cli passwd\n"
          "  現在のマスターパスワード、新しいパスワードを2回尋ねます。--password-fd N では\n"
          "  現在と新しいパスワードを N から1行ずつ読みます。\n"}},
        {"generate",
         {"usage: vantry-cli generate [LENGTH]\n"
          "  A password of LENGTH characters (8 to 64, default 20), newline only on a\n"
          "  terminal.\n",
          "使い方: vantry-cli generate [長さ]\n"
          "  長さ文字 (8〜64、既定 20) のパスワード。改行は端末のときだけ付けます。\n"}},
    };
    return table;
}

}  // namespace

namespace commandhelp {

// Returns a new string that the caller may print as it is, newline at the end included. For
// example, "remove" in English gives its single usage line followed by the three lines of
// kTableOptions, while "generate" gives its own text alone.
std::string text(const std::string& command, CliMessages::Language language) {
    // at() throws std::out_of_range for a name without an entry, so a gap between the two tables
    // shows up as an exception and not as an empty help text.
    const HelpText& help = texts().at(command);
    // English is the fallback: a language other than Japanese gets the English text.
    const bool japanese = language == CliMessages::Language::Japanese;
    std::string result = japanese ? help.japanese : help.english;
    // This must follow the rule in CommandLine::parse, which accepts --table and --password-fd for
    // each command but "generate". The overview, with its empty name, is left out as well, since
    // it describes commands and not their options.
    if (!command.empty() && command != "generate")
        result += japanese ? kTableOptionsJa : kTableOptions;
    return result;
}

}  // namespace commandhelp
