/*
 * Chooses a language from the locale variables and builds messages in it. A message id leads to a
 * pair of texts in one shared table, the object's language picks one of the two, and the overloads
 * with arguments then fill its %s places from left to right. The substitution is a plain text
 * replacement, not printf, so a value may hold percent signs without being read as a format.
 */
#include "cli/CliMessages.h"

#include <cstdlib>
#include <map>

namespace {

using Id = CliMessages::Id;

// Values are filled in by position, so both texts of a pair need the same number of %s, standing
// for the same values in the same order. A translation that turns two values round would show them
// swapped.
struct Texts {
    const char* english;
    const char* japanese;
};

const std::map<Id, Texts>& table() {
    // Built at the first call and kept until the process ends, so the references that at() gives
    // in text stay valid. A new Id needs an entry here: the compiler does not notice a missing
    // one, and at() throws std::out_of_range when that text is asked for.
    static const std::map<Id, Texts> texts = {
        {Id::WrongPassword, {"wrong master password", "マスターパスワードが違います"}},
        {Id::NoSuchAccount,
         {"no account named \"%s\"", "「%s」という名前のアカウントはありません"}},
        {Id::DuplicateName,
         {"an account named \"%s\" exists already",
          "「%s」という名前のアカウントはすでにあります"}},
        {Id::TableInUse,
         {"the table file %s is open in another program (close Vantry first)",
          "テーブルファイル %s は別のプログラムで使用中です (Vantry を終了してください)"}},
        {Id::TableMissing,
         {"there is no table file at %s (start Vantry once to make one, or name one with --table)",
          "テーブルファイル %s がありません (Vantry を一度起動して作るか、--table "
          "で指定してください)"}},
        {Id::PlainTable,
         {"the table file %s is of an earlier version: open it in Vantry once to encrypt it",
          "テーブルファイル %s は以前のバージョンのものです。Vantry "
          "で一度開いて暗号化してください"}},
        {Id::NoTerminal,
         {"no terminal to read the password from: use --password-fd N",
          "パスワードを読む端末がありません: --password-fd N を使ってください"}},
        {Id::PasswordsDiffer, {"the two passwords differ", "2つのパスワードが一致しません"}},
        {Id::EmptyPassword, {"the password is empty", "パスワードが空です"}},
        {Id::EmptyName, {"the software name is empty", "ソフトウェア名が空です"}},
        {Id::ValueTooLong,
         {"the %s is too long for its column (at most %s half-width characters)",
          "%sが長すぎます (半角 %s 文字まで)"}},
        {Id::UnknownCommand,
         {"unknown command \"%s\" (see --help)", "不明なコマンド「%s」です (--help を参照)"}},
        {Id::UnknownOption,
         {"unknown option \"%s\" (see --help)", "不明なオプション「%s」です (--help を参照)"}},
        {Id::MissingValue, {"%s needs a value", "%s には値が必要です"}},
        {Id::BadValue, {"bad value for %s: \"%s\"", "%s の値「%s」は使えません"}},
        {Id::MissingArgument, {"missing %s (see --help)", "%s がありません (--help を参照)"}},
        {Id::ExtraArgument, {"unexpected argument \"%s\"", "余分な引数「%s」があります"}},
        {Id::OptionConflict, {"%s and %s exclude each other", "%s と %s は同時に指定できません"}},
        {Id::ImportNeedsMode,
         {"import needs --replace or --add", "import には --replace か --add が必要です"}},
        {Id::ExportLossy,
         {"%s; nothing was written (--utf8 keeps every character)",
          "%s。何も書き出していません (--utf8 ならすべての文字を保てます)"}},
        {Id::ImportLosses,
         {"imported; these values could not be kept as they were:",
          "読み込みました。次の値はそのままでは保てませんでした:"}},
        {Id::ReplaceLosses,
         {"replacing every account would not keep %s value(s) as they are in the file; "
          "nothing was changed (--accept-losses replaces all the same)",
          "ファイルの値のうち %s 件はそのままでは保てません。何も変えていません "
          "(--accept-losses で置き換えます)"}},
        {Id::BackupWarning, {"warning: %s", "警告: %s"}},
        {Id::OutputFailed, {"cannot write to standard output", "標準出力に書き込めません"}},
        {Id::PromptMaster, {"Master password: ", "マスターパスワード: "}},
        {Id::PromptPassword, {"Password for %s: ", "%s のパスワード: "}},
        {Id::PromptRepeat, {"Repeat the password: ", "もう一度入力してください: "}},
        {Id::PromptNewMaster, {"New master password: ", "新しいマスターパスワード: "}},
        {Id::PromptRepeatMaster,
         {"Repeat the new master password: ", "新しいマスターパスワードをもう一度: "}},
        {Id::LabelName, {"name", "ソフトウェア名"}},
        {Id::LabelUser, {"user", "ユーザーID"}},
        {Id::LabelPassword, {"password", "パスワード"}},
        {Id::LabelHomepage, {"homepage", "作者ホームページ"}},
        {Id::LabelMail, {"mail", "作者メールアドレス"}},
        {Id::LabelNotes, {"notes", "備考"}},
    };
    return texts;
}

// Replaces the first %s at or after from; returns where the text after the value begins.
size_t replaceFirst(std::string& text, std::string_view value, size_t from = 0) {
    const size_t at = text.find("%s", from);
    // With no %s left the text stays as it is, and the returned end position makes a following
    // search find nothing.
    if (at == std::string::npos) return text.size();
    text.replace(at, 2, value);
    // Continuing behind the inserted value keeps a %s inside that value from being taken for the
    // next place. In "%s needs a value", filled with "--table", at is 0 and the result is 7.
    return at + value.size();
}

}  // namespace

CliMessages::Language CliMessages::languageOf(const char* lcAll, const char* lcMessages,
                                              const char* lang) {
    // The first one set decides, as for any program following the locale.
    for (const char* value : {lcAll, lcMessages, lang}) {
        // A variable set to the empty string counts as unset: LC_ALL="" with LANG="ja_JP.UTF-8"
        // gives Japanese.
        if (!value || !*value) continue;
        // Returns at the first non-empty variable, whatever it holds, so LC_ALL="C" gives English
        // even when LANG starts with "ja".
        return std::string_view(value).starts_with("ja") ? Language::Japanese : Language::English;
    }
    return Language::English;
}

CliMessages::Language CliMessages::languageOfProcess() {
    return languageOf(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

std::string CliMessages::text(Id id) const {
    const Texts& texts = table().at(id);
    return language_ == Language::Japanese ? texts.japanese : texts.english;
}

std::string CliMessages::text(Id id, std::string_view argument) const {
    std::string result = text(id);
    replaceFirst(result, argument);
    return result;
}

std::string CliMessages::text(Id id, std::string_view first, std::string_view second) const {
    std::string result = text(id);
    // The inner call runs before the outer one searches, and both work on the same string: the
    // first value goes in, then the second from the position behind it. For OptionConflict with
    // "--add" and "--replace", the inner call returns 5 and the outer one fills the place after "
    // and ".
    replaceFirst(result, second, replaceFirst(result, first));
    return result;
}
