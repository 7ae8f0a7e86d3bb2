/*
 * Fills a table with account names, opens the data module's tab queries on it and compares what
 * they list with tabs and orders written out by hand. The fixture holds the table and the module;
 * its helpers create the rows and then open, read and close each query in turn, giving a map from
 * query name to listed names. The first tests read whole lists, the next ones change rows through
 * a query and look at the lists again. The last test needs no table: it compares the SQL texts a
 * new module holds.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "store/AccountModule.h"
#include "store/ModuleSql.h"
#include "support/TableFixture.h"

namespace {

// Each character, as the first of a name, and the tab that lists it: every kana of every
// row in hiragana, katakana and half-width, with their voiced, semi-voiced and small forms.
struct TabOfCharacters {
    std::string query;  // JP1..JP11, A..Z
    std::string characters;
};

// Small kana belong to the row of their large form, so っ is under JP4 and ゎ under JP10. ヴ counts
// as う and is under JP1, while ヷ is under JP10. Each entry is a single code point; half-width ｶﾞ
// is two, so it cannot stand here and is covered by the order test.
const std::vector<TabOfCharacters> kKanaTabs = {
    {"JP1", "あいうえおアイウエオｱｲｳｴｵぁぃぅぇぉァィゥェォｧｨｩｪｫゔヴ"},
    {"JP2", "かきくけこカキクケコｶｷｸｹｺがぎぐげごガギグゲゴゕゖヵヶ"},
    {"JP3", "さしすせそサシスセソｻｼｽｾｿざじずぜぞザジズゼゾ"},
    {"JP4", "たちつてとタチツテトﾀﾁﾂﾃﾄだぢづでどダヂヅデドっッｯ"},
    {"JP5", "なにぬねのナニヌネノﾅﾆﾇﾈﾉ"},
    {"JP6", "はひふへほハヒフヘホﾊﾋﾌﾍﾎばびぶべぼバビブベボぱぴぷぺぽパピプペポ"},
    {"JP7", "まみむめもマミムメモﾏﾐﾑﾒﾓ"},
    {"JP8", "やゆよヤユヨﾔﾕﾖゃゅょャュョｬｭｮ"},
    {"JP9", "らりるれろラリルレロﾗﾘﾙﾚﾛ"},
    {"JP10", "わをんワヲンﾜｦﾝゎヮゐゑヰヱヷヸヹヺ"},
};

// Whole names and their tab: Latin of both widths, and what belongs to no kana or letter.
const std::vector<std::pair<std::string, std::string>> kOtherNames = {
    {"apple", "A"},     {"Apple", "A"},    {"Ａｐｐｌｅ", "A"},  {"ａｐｐｌｅｔ", "A"},
    {"zebra", "Z"},     {"Ｚｏｏ", "Z"},   {"mail", "M"},        {"1password", "JP11"},
    {"１２３", "JP11"}, {"@home", "JP11"}, {"＠ｗｅｂ", "JP11"}, {"漢字", "JP11"},
    {"", "JP11"},       {"ーー", "JP11"},  {"ﾞｶ", "JP11"},       {"々", "JP11"},
    {"ゝ", "JP11"},     {"Ωmega", "JP11"}, {"ÅS", "JP11"},       {"　あ", "JP11"},
    {"한글", "JP11"},
};

// Splits UTF-8 text into code points: from a lead byte it takes the following bytes of the form
// 10xxxxxx. あ is E3 81 82, so length grows from 1 to 3. The text must be well formed; empty text
// gives an empty list.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> result;
    for (size_t at = 0; at < text.size();) {
        size_t length = 1;
        while (at + length < text.size() && (text[at + length] & 0xC0) == 0x80) ++length;
        result.push_back(text.substr(at, length));
        at += length;
    }
    return result;
}

std::vector<Query*> everyQuery(AccountModule& mo) {
    std::vector<Query*> queries = {&mo.All, &mo.JP11};
    for (Query* q : mo.kanaRowQueries()) queries.push_back(q);
    for (Query* q : mo.letterQueries()) queries.push_back(q);
    return queries;
}

// The module is declared after the folder and so is destroyed first, while the table its queries
// were given still exists.
class IndexQueries : public testing::Test {
  protected:
    void create(const std::vector<std::string>& names) {
        std::vector<Account> rows;
        for (const std::string& name : names) rows.push_back(named(name));
        dir.createTable(rows);
    }
    // query name -> names it lists, in order
    std::map<std::string, std::vector<std::string>> listings() {
        std::map<std::string, std::vector<std::string>> result;
        for (Query* q : everyQuery(mo)) {
            q->setTable(&dir.table());
            q->open();
            // Indexing makes the entry even when the query lists nothing, so at() in the tests
            // finds an empty tab instead of throwing.
            auto& names = result[q->name()];
            for (int row = 0; row < q->recordCount(); ++row)
                names.emplace_back(q->shownText(row, 0));
            q->close();
        }
        return result;
    }
    TableDir dir;
    AccountModule mo;
};

TEST_F(IndexQueries, EachNameIsListedUnderTheTabOfItsBaseCharacterOnly) {
    std::map<std::string, std::string> expected;  // name -> tab
    // The common ending makes whole names of the characters, leaving only the first to decide the
    // tab: が becomes がテスト, expected under JP2. The map's keys are unique, so its size is also the
    // number of rows created.
    for (const auto& tab : kKanaTabs)
        for (const std::string& c : characters(tab.characters)) expected[c + "テスト"] = tab.query;
    for (const auto& [name, tab] : kOtherNames) expected[name] = tab;
    std::vector<std::string> names;
    for (const auto& entry : expected) names.push_back(entry.first);
    create(names);

    const auto listed = listings();
    EXPECT_EQ(listed.at("All").size(), expected.size());
    for (const auto& [name, tab] : expected) {
        std::set<std::string> where;
        for (const auto& [query, shown] : listed)
            if (query != "All" && std::find(shown.begin(), shown.end(), name) != shown.end())
                where.insert(query);
        // Comparing with a set of one fails both for a name no tab lists and for a name listed in
        // a second tab. All is left out above because it lists every name.
        EXPECT_EQ(where, std::set<std::string>{tab}) << "'" << name << "'";
    }
}

// The order a Japanese reader expects, written out: kana of every form together in 五十音
// order, voiced after plain, small with large, letters without regard to case, digits
// before letters, symbols first, kanji after the kana.
TEST_F(IndexQueries, ListsComeInTheJapaneseOrder) {
    // Names that differ only in form have a fixed order too: apple, Apple, Ａｐｐｌｅ, and hiragana,
    // katakana, half-width. っぷ after つき shows that size does not decide: っ equals つ, then き comes
    // before ぷ.
    const std::vector<std::string> all = {
        "@home",  "1password", "apple",  "Apple",        "Ａｐｐｌｅ", "Zoo",  "あさひ",
        "アサヒ", "ｱｻﾋ",       "いぬ",   "ヴィクトリア", "えき",       "かい", "ガイド",
        "ｶﾞｲﾄﾞ",  "かめ",      "すし",   "つき",         "っぷ",       "はな", "ぱれっと",
        "わに",   "ゐど",      "をかし", "ん",           "漢字"};
    std::vector<std::string> shuffled = all;
    // Rows go in from っぷ back to @home, then from 漢字 back to はな. Names that differ only in form
    // are thus created in the opposite of the expected order, so insertion order cannot produce
    // the result.
    std::reverse(shuffled.begin(), shuffled.end());
    std::rotate(shuffled.begin(), shuffled.begin() + 7, shuffled.end());
    create(shuffled);

    const auto listed = listings();
    EXPECT_EQ(listed.at("All"), all);
    EXPECT_EQ(listed.at("JP1"), (std::vector<std::string>{"あさひ", "アサヒ", "ｱｻﾋ", "いぬ",
                                                          "ヴィクトリア", "えき"}));
    EXPECT_EQ(listed.at("JP2"), (std::vector<std::string>{"かい", "ガイド", "ｶﾞｲﾄﾞ", "かめ"}));
    EXPECT_EQ(listed.at("JP4"), (std::vector<std::string>{"つき", "っぷ"}));
    EXPECT_EQ(listed.at("JP10"), (std::vector<std::string>{"わに", "ゐど", "をかし", "ん"}));
    EXPECT_EQ(listed.at("A"), (std::vector<std::string>{"apple", "Apple", "Ａｐｐｌｅ"}));
    EXPECT_EQ(listed.at("JP11"), (std::vector<std::string>{"@home", "1password", "漢字"}));
}

TEST_F(IndexQueries, ARenameMovesARowToItsNewTabOnReopen) {
    create({"apple", "Apple", "Ａｐｐｌｅ", "ばなな"});
    mo.A.setTable(&dir.table());
    mo.A.setUpdateObject(&mo.QueryUpdate);
    mo.A.open();
    mo.A.setCachedUpdates(true);
    mo.A.first();
    ASSERT_EQ(mo.A.field(0).asString(), "apple");
    mo.A.edit();
    mo.A.field(0).setAsString("banana");
    // There is no post() before this: the row is still being edited, and the lists below expect
    // the new name to be written all the same.
    mo.A.applyUpdates();
    mo.A.commitUpdates();
    mo.A.close();
    const auto listed = listings();
    EXPECT_EQ(listed.at("A"), (std::vector<std::string>{"Apple", "Ａｐｐｌｅ"}));
    EXPECT_EQ(listed.at("B"), std::vector<std::string>{"banana"});
    EXPECT_EQ(listed.at("JP6"), std::vector<std::string>{"ばなな"});
}

// An added or renamed row takes its place in the order at once, among rows already shown,
// where the form looks for it.
TEST_F(IndexQueries, AWrittenRowMovesToItsPlaceInTheShownList) {
    create({"かい", "かめ", "ガイド", "ｶﾞｲﾄﾞ", "こま"});
    Query& q = mo.JP2;
    q.setTable(&dir.table());
    q.setUpdateObject(&mo.QueryUpdate);
    q.open();
    q.append();
    q.field(0).setAsString("カメラ");
    q.post();
    EXPECT_EQ(q.field(0).asString(), "カメラ");
    // recNo counts from 0: かい, ガイド, ｶﾞｲﾄﾞ and かめ come before カメラ, which is therefore 4.
    EXPECT_EQ(q.recNo(), 4);
    q.first();
    q.edit();
    q.field(0).setAsString("ごま");
    q.post();
    EXPECT_EQ(q.field(0).asString(), "ごま");
    std::vector<std::string> shown;
    for (int row = 0; row < q.shownRowCount(); ++row) shown.emplace_back(q.shownText(row, 0));
    EXPECT_EQ(shown,
              (std::vector<std::string>{"ガイド", "ｶﾞｲﾄﾞ", "かめ", "カメラ", "こま", "ごま"}));
    // かい was row 0; as ごま it goes behind こま, the others move up one, and the current row follows
    // it to 5, the last of six.
    EXPECT_EQ(q.recNo(), 5);
    q.close();
    // A fresh read must agree with the moved rows, which shows that both posts reached the table
    // and that the list on screen was placed by the same order.
    EXPECT_EQ(listings().at("JP2"), shown);
}

// The stored texts, line by line, as the data module keeps them.
TEST(IndexQueryTexts, AreStoredExactly) {
    AccountModule mo;
    using modulesql::joinLines;
    EXPECT_EQ(mo.All.sql, joinLines({"SELECT ", "ソフトウェア名,", "ユーザーID,", "パスワード,",
                                     "作者ホームページ,", "作者メールアドレス,", "備考 ",
                                     "FROM Passwd.db ORDER BY ソフトウェア名"}));
    // The tab queries break their lines differently from All: SELECT has no trailing space and
    // FROM and WHERE stand on lines of their own. Spaces at line ends are part of the compared
    // text.
    const std::vector<std::string> head = {
        "SELECT",      "ソフトウェア名,",   "ユーザーID,",
        "パスワード,", "作者ホームページ,", "作者メールアドレス,",
        "備考 ",       "FROM Passwd.db ",   "WHERE "};
    auto jp1 = head;
    for (const char* line :
         {"ソフトウェア名 LIKE 'あ%' OR ソフトウェア名 LIKE 'ア%' OR ソフトウェア名 LIKE 'ｱ%' OR",
          "ソフトウェア名 LIKE 'い%' OR ソフトウェア名 LIKE 'イ%' OR ソフトウェア名 LIKE 'ｲ%' OR",
          "ソフトウェア名 LIKE 'う%' OR ソフトウェア名 LIKE 'ウ%' OR ソフトウェア名 LIKE 'ｳ%' OR",
          "ソフトウェア名 LIKE 'え%' OR ソフトウェア名 LIKE 'エ%' OR ソフトウェア名 LIKE 'ｴ%' OR",
          "ソフトウェア名 LIKE 'お%' OR ソフトウェア名 LIKE 'オ%' OR ソフトウェア名 LIKE 'ｵ%' ",
          "ORDER BY ソフトウェア名", " "})
        jp1.push_back(line);
    // The text names only あ, ア and ｱ for the first kana, yet the tab test also expects ぁ and ヴ
    // under JP1. Matching these LIKE patterns literally would not give the expected lists.
    EXPECT_EQ(mo.JP1.sql, joinLines(jp1));

    auto a = head;
    a.push_back("ソフトウェア名 LIKE 'A%' OR ソフトウェア名 LIKE 'a%' ");
    a.push_back("ORDER BY ソフトウェア名");
    EXPECT_EQ(mo.A.sql, joinLines(a));

    const std::string jp11 = mo.JP11.sql;
    // JP11 is the complement of the other tabs, so its conditions are negated and joined by AND.
    // Only its first and last condition lines and its ending are compared.
    EXPECT_NE(jp11.find("\r\nソフトウェア名 NOT LIKE 'あ%' AND ソフトウェア名 NOT LIKE 'ア%' AND "
                        "ソフトウェア名 NOT LIKE 'ｱ%' AND\r\n"),
              std::string::npos);
    EXPECT_NE(jp11.find("\r\nソフトウェア名 NOT LIKE 'Z%' AND ソフトウェア名 NOT LIKE 'z%'\r\n"
                        "ORDER BY ソフトウェア名\r\n\r\n\r\n\r\n"),
              std::string::npos);
    // The search above would also accept text after the blank lines; this requires the query to
    // end there.
    EXPECT_TRUE(jp11.ends_with("ORDER BY ソフトウェア名\r\n\r\n\r\n\r\n"));

    // The row is picked by the name it had before the change, and by no other column.
    EXPECT_EQ(mo.QueryUpdate.deleteSql, joinLines({"delete from \"Passwd.db\"", "where",
                                                   "  ソフトウェア名 = :OLD_ソフトウェア名"}));
    EXPECT_TRUE(mo.QueryUpdate.modifySql.starts_with("update \"Passwd.db\"\r\nset\r\n"));
    EXPECT_TRUE(mo.QueryUpdate.insertSql.ends_with("   :備考)\r\n"));
}

}  // namespace
