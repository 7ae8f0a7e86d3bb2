/*
 * Builds the SQL texts once and hands out references to the stored strings. Each builder makes a
 * list of lines, starting from a shared SELECT head where it filters by name, and joinLines turns
 * the list into one text. The kana table decides which prefixes belong to which row; the
 * other-names text negates all of those and the Latin letters, so it takes the names the row and
 * letter texts leave. The first accessor call must come after this file's constants are
 * initialised, since the builders read them.
 */
#include "store/ModuleSql.h"

#include "store/TableFileName.h"

namespace modulesql {
namespace {

const std::string kFile(tablefilename::kName);
const std::string kQuotedFile = "\"" + kFile + "\"";

// Ends in WHERE, so a builder that copies it must add a condition before ORDER BY.
const std::vector<std::string> kSelectHead = {
    "SELECT",      "ソフトウェア名,",     "ユーザーID,",
    "パスワード,", "作者ホームページ,",   "作者メールアドレス,",
    "備考 ",       "FROM " + kFile + " ", "WHERE ",
};

// The prefix goes between the quotes as it stands, so it must hold no quote, % or _; callers pass
// single kana and letters. like("あ", true) gives ソフトウェア名 NOT LIKE 'あ%'.
std::string like(const char* prefix, bool negated) {
    return std::string("ソフトウェア名 ") + (negated ? "NOT LIKE" : "LIKE") + " '" + prefix + "%'";
}

}  // namespace

const std::vector<std::vector<Kana>>& kanaRows() {
    // A row's position is its number in kanaRowSql and its tab in nametab, so the order must stay.
    // Two rows have three kana instead of five: loop to size().
    static const std::vector<std::vector<Kana>> rows = {
        {{"あ", "ア", "ｱ"},
         {"い", "イ", "ｲ"},
         {"う", "ウ", "ｳ"},
         {"え", "エ", "ｴ"},
         {"お", "オ", "ｵ"}},
        {{"か", "カ", "ｶ"},
         {"き", "キ", "ｷ"},
         {"く", "ク", "ｸ"},
         {"け", "ケ", "ｹ"},
         {"こ", "コ", "ｺ"}},
        {{"さ", "サ", "ｻ"},
         {"し", "シ", "ｼ"},
         {"す", "ス", "ｽ"},
         {"せ", "セ", "ｾ"},
         {"そ", "ソ", "ｿ"}},
        {{"た", "タ", "ﾀ"},
         {"ち", "チ", "ﾁ"},
         {"つ", "ツ", "ﾂ"},
         {"て", "テ", "ﾃ"},
         {"と", "ト", "ﾄ"}},
        {{"な", "ナ", "ﾅ"},
         {"に", "ニ", "ﾆ"},
         {"ぬ", "ヌ", "ﾇ"},
         {"ね", "ネ", "ﾈ"},
         {"の", "ノ", "ﾉ"}},
        {{"は", "ハ", "ﾊ"},
         {"ひ", "ヒ", "ﾋ"},
         {"ふ", "フ", "ﾌ"},
         {"へ", "ヘ", "ﾍ"},
         {"ほ", "ホ", "ﾎ"}},
        {{"ま", "マ", "ﾏ"},
         {"み", "ミ", "ﾐ"},
         {"む", "ム", "ﾑ"},
         {"め", "メ", "ﾒ"},
         {"も", "モ", "ﾓ"}},
        {{"や", "ヤ", "ﾔ"}, {"ゆ", "ユ", "ﾕ"}, {"よ", "ヨ", "ﾖ"}},
        {{"ら", "ラ", "ﾗ"},
         {"り", "リ", "ﾘ"},
         {"る", "ル", "ﾙ"},
         {"れ", "レ", "ﾚ"},
         {"ろ", "ロ", "ﾛ"}},
        {{"わ", "ワ", "ﾜ"}, {"を", "ヲ", "ｦ"}, {"ん", "ン", "ﾝ"}},
    };
    return rows;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

namespace {

std::string makeAllSql() {
    return joinLines({"SELECT ", "ソフトウェア名,", "ユーザーID,", "パスワード,",
                      "作者ホームページ,", "作者メールアドレス,", "備考 ",
                      "FROM " + kFile + " ORDER BY ソフトウェア名"});
}

std::string makeKanaRowSql(int row) {
    std::vector<std::string> lines = kSelectHead;
    const auto& kana = kanaRows().at(row);
    for (size_t i = 0; i < kana.size(); ++i) {
        // Row 7 has three kana: its first two lines end in OR, the third in a space, so no OR is
        // left dangling before ORDER BY.
        const bool last = i + 1 == kana.size();
        lines.push_back(like(kana[i].hiragana, false) + " OR " + like(kana[i].katakana, false) +
                        " OR " + like(kana[i].halfWidth, false) + (last ? " " : " OR"));
    }
    lines.push_back("ORDER BY ソフトウェア名");
    if (row == 0) lines.push_back(" ");
    return joinLines(lines);
}

std::string makeOtherNamesSql() {
    std::vector<std::string> lines = kSelectHead;
    // 46 kana lines, each ending in AND because the letter lines follow.
    for (const auto& kanaRow : kanaRows())
        for (const auto& k : kanaRow)
            lines.push_back(like(k.hiragana, true) + " AND " + like(k.katakana, true) + " AND " +
                            like(k.halfWidth, true) + " AND");
    for (char c = 'A'; c <= 'Z'; ++c) {
        const std::string capital(1, c);
        const std::string small(1, static_cast<char>(c - 'A' + 'a'));
        // Z closes the chain: no AND may stand before ORDER BY.
        lines.push_back(like(capital.c_str(), true) + " AND " + like(small.c_str(), true) +
                        (c == 'Z' ? "" : " AND"));
    }
    lines.push_back("ORDER BY ソフトウェア名");
    lines.insert(lines.end(), 3, "");
    return joinLines(lines);
}

std::string makeLetterSql(char capital) {
    std::vector<std::string> lines = kSelectHead;
    const std::string big(1, capital);
    const std::string small(1, static_cast<char>(capital - 'A' + 'a'));
    lines.push_back(like(big.c_str(), false) + " OR " + like(small.c_str(), false) + " ");
    lines.push_back("ORDER BY ソフトウェア名");
    return joinLines(lines);
}

std::string makeDeleteSql() {
    return joinLines(
        {"delete from " + kQuotedFile, "where", "  ソフトウェア名 = :OLD_ソフトウェア名"});
}

std::string makeModifySql() {
    // The row is found by its old name, since the update may set a new one.
    return joinLines({"update " + kQuotedFile, "set", "  ソフトウェア名 = :ソフトウェア名,",
                      "  ユーザーID = :ユーザーID,", "  パスワード = :パスワード,",
                      "  作者ホームページ = :作者ホームページ,",
                      "  作者メールアドレス = :作者メールアドレス,", "  備考 = :備考", "where",
                      "  ソフトウェア名 = :OLD_ソフトウェア名"});
}

std::string makeInsertSql() {
    return joinLines(
        {"insert into " + kQuotedFile,
         "  (ソフトウェア名, ユーザーID, パスワード, 作者ホームページ, 作者メールアドレス, ",
         "   備考)", "values",
         "  (:ソフトウェア名, :ユーザーID, :パスワード, :作者ホームページ, :作者メールアドレス, ",
         "   :備考)"});
}

// Built once a process: every data module copies them and QueryPlan tells them apart,
// where each used to build its own set (a command-line run builds both for one query).
struct Texts {
    std::string all = makeAllSql();
    std::vector<std::string> kanaRows;
    std::string otherNames = makeOtherNamesSql();
    std::vector<std::string> letters;
    std::string deletion = makeDeleteSql();
    std::string modification = makeModifySql();
    std::string insertion = makeInsertSql();

    // The member kanaRows hides the function of that name here, hence the qualified call.
    Texts() {
        for (int row = 0; row < static_cast<int>(modulesql::kanaRows().size()); ++row)
            kanaRows.push_back(makeKanaRowSql(row));
        for (char c = 'A'; c <= 'Z'; ++c) letters.push_back(makeLetterSql(c));
    }
};

const Texts& texts() {
    // Built on the first call, by one thread even when several arrive together; the references
    // handed out stay good until static objects are destroyed at exit.
    static const Texts built;
    return built;
}

}  // namespace

const std::string& allSql() {
    return texts().all;
}

const std::string& kanaRowSql(int row) {
    // A negative row wraps to a huge index, so at() throws std::out_of_range for it as for 10 and
    // above.
    return texts().kanaRows.at(static_cast<size_t>(row));
}

const std::string& otherNamesSql() {
    return texts().otherNames;
}

const std::string& letterSql(char capital) {
    // 'C' gives index 2; a small 'a' gives 32, past the 26 texts, and at() throws.
    return texts().letters.at(static_cast<size_t>(capital - 'A'));
}

const std::string& deleteSql() {
    return texts().deletion;
}

const std::string& modifySql() {
    return texts().modification;
}

const std::string& insertSql() {
    return texts().insertion;
}

}  // namespace modulesql
