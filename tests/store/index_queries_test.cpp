#include <gtest/gtest.h>

#include <map>
#include <set>

#include "store/AccountModule.h"
#include "store/ModuleSql.h"
#include "support/TableFixture.h"

namespace {

// Every name, and the one kana-row query and the one letter query that list it.
struct Case {
    std::string name;
    std::string japanese;  // JP1..JP11
    std::string letter;    // A..Z, or "" for none
};

const std::vector<Case> kCases = {
    {"あさひ", "JP1", ""},      {"アサヒ", "JP1", ""},   {"ｱｻﾋ", "JP1", ""},
    {"おんせん", "JP1", ""},    {"こたつ", "JP2", ""},   {"ｶﾞｲﾄﾞ", "JP2", ""},
    {"すし", "JP3", ""},        {"トマト", "JP4", ""},   {"ﾉｰﾄ", "JP5", ""},
    {"ほし", "JP6", ""},        {"メモ", "JP7", ""},     {"ゆき", "JP8", ""},
    {"ﾖｯﾄ", "JP8", ""},         {"ろうそく", "JP9", ""}, {"わさび", "JP10", ""},
    {"ヲ", "JP10", ""},         {"ﾝ", "JP10", ""},       {"ぱれっと", "JP11", ""},
    {"ガイド", "JP11", ""},     {"ぁ", "JP11", ""},      {"ゃ", "JP11", ""},
    {"っぽ", "JP11", ""},       {"ァ", "JP11", ""},      {"ゐ", "JP11", ""},
    {"ゑ", "JP11", ""},         {"ヴ", "JP11", ""},      {"ーー", "JP11", ""},
    {"1password", "JP11", ""},  {"@home", "JP11", ""},   {"漢字", "JP11", ""},
    {"Ａｐｐｌｅ", "JP11", ""}, {"apple", "", "A"},      {"Apple", "", "A"},
    {"zebra", "", "Z"},         {"Zoo", "", "Z"},        {"mail", "", "M"},
};

class IndexQueries : public testing::Test {
  protected:
    void SetUp() override {
        std::vector<Account> rows;
        for (const Case& c : kCases) rows.push_back(named(c.name));
        dir.createTable(rows);
    }
    // query name -> names it lists, in order
    std::map<std::string, std::vector<std::string>> listings() {
        std::map<std::string, std::vector<std::string>> result;
        std::vector<Query*> queries = {&mo.All, &mo.JP11};
        for (Query* q : mo.kanaRowQueries()) queries.push_back(q);
        for (Query* q : mo.letterQueries()) queries.push_back(q);
        for (Query* q : queries) {
            q->setTable(&dir.table());
            q->open();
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

TEST_F(IndexQueries, EachNameIsListedUnderItsOwnTabsOnly) {
    const auto listed = listings();
    EXPECT_EQ(listed.at("All").size(), kCases.size());
    for (const Case& c : kCases) {
        std::set<std::string> where;
        for (const auto& [query, names] : listed)
            if (query != "All" && std::find(names.begin(), names.end(), c.name) != names.end())
                where.insert(query);
        std::set<std::string> expected;
        if (!c.japanese.empty()) expected.insert(c.japanese);
        if (!c.letter.empty()) expected.insert(c.letter);
        EXPECT_EQ(where, expected) << c.name;
    }
}

TEST_F(IndexQueries, EveryListIsSortedByName) {
    for (const auto& [query, names] : listings())
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << query;
}

TEST_F(IndexQueries, ARenameMovesARowToItsNewTabOnReopen) {
    mo.A.setTable(&dir.table());
    mo.A.setUpdateObject(&mo.QueryUpdate);
    mo.A.open();
    mo.A.setCachedUpdates(true);
    mo.A.first();
    ASSERT_EQ(mo.A.field(0).asString(), "Apple");
    mo.A.edit();
    mo.A.field(0).setAsString("banana");
    mo.A.applyUpdates();
    mo.A.commitUpdates();
    mo.A.close();
    const auto listed = listings();
    EXPECT_EQ(listed.at("A"), std::vector<std::string>{"apple"});
    EXPECT_EQ(listed.at("B"), std::vector<std::string>{"banana"});
}

// The stored texts, line by line, as the data module keeps them.
TEST(IndexQueryTexts, AreStoredExactly) {
    AccountModule mo;
    using modulesql::joinLines;
    EXPECT_EQ(mo.All.sql, joinLines({"SELECT ", "ソフトウェア名,", "ユーザーID,", "パスワード,",
                                     "作者ホームページ,", "作者メールアドレス,", "備考 ",
                                     "FROM Passwd.db ORDER BY ソフトウェア名"}));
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
    EXPECT_EQ(mo.JP1.sql, joinLines(jp1));

    auto a = head;
    a.push_back("ソフトウェア名 LIKE 'A%' OR ソフトウェア名 LIKE 'a%' ");
    a.push_back("ORDER BY ソフトウェア名");
    EXPECT_EQ(mo.A.sql, joinLines(a));

    const std::string jp11 = mo.JP11.sql;
    EXPECT_NE(jp11.find("\r\nソフトウェア名 NOT LIKE 'あ%' AND ソフトウェア名 NOT LIKE 'ア%' AND "
                        "ソフトウェア名 NOT LIKE 'ｱ%' AND\r\n"),
              std::string::npos);
    EXPECT_NE(jp11.find("\r\nソフトウェア名 NOT LIKE 'Z%' AND ソフトウェア名 NOT LIKE 'z%'\r\n"
                        "ORDER BY ソフトウェア名\r\n\r\n\r\n\r\n"),
              std::string::npos);
    EXPECT_TRUE(jp11.ends_with("ORDER BY ソフトウェア名\r\n\r\n\r\n\r\n"));

    EXPECT_EQ(mo.QueryUpdate.deleteSql, joinLines({"delete from \"Passwd.db\"", "where",
                                                   "  ソフトウェア名 = :OLD_ソフトウェア名"}));
    EXPECT_TRUE(mo.QueryUpdate.modifySql.starts_with("update \"Passwd.db\"\r\nset\r\n"));
    EXPECT_TRUE(mo.QueryUpdate.insertSql.ends_with("   :備考)\r\n"));
}

}  // namespace
