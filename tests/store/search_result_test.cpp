// A search is answered from the table's search index, a part at a time; it must list
// exactly what its SQL text lists when SQLite runs it as it stands: the same rows, in the
// same order, whatever is typed, and stay right when the table is written between parts.
#include <gtest/gtest.h>

#include <random>

#include "RandomTable.h"
#include "store/AccountModule.h"
#include "store/JapaneseOrder.h"
#include "store/ResultReader.h"
#include "store/SearchFolding.h"
#include "store/SearchIndex.h"
#include "store/SqlText.h"
#include "store/TableFile.h"

namespace {

using randomtable::difference;
using randomtable::Rows;

// Pieces that fold into one another (width, case, kana, voicing written apart), and some
// that do not.
const std::vector<std::string> kPieces = {"a",  "A",  "ａ", "Ａ", "か", "カ", "ｶ", "が",
                                          "ｶﾞ", "ガ", "ー", "ｰ",  "1",  "１", " ", "　",
                                          "漢", "ß",  "ss", "%",  "_",  "'",  "é", "e\u0301"};

std::string piecesOf(std::mt19937& rng, int most) {
    std::string text;
    const int count = std::uniform_int_distribution<int>(0, most)(rng);
    for (int i = 0; i < count; ++i)
        text += kPieces[std::uniform_int_distribution<size_t>(0, kPieces.size() - 1)(rng)];
    return text;
}

std::vector<Account> randomAccounts(std::mt19937& rng, int count) {
    std::vector<Account> rows;
    for (int i = 0; i < count; ++i) {
        Account row;
        // Names stay unique with a number at the end.
        row[0] = piecesOf(rng, 3) + std::to_string(i);
        for (size_t c = 1; c < row.size(); ++c) row[c] = piecesOf(rng, 4);
        rows.push_back(row);
    }
    return rows;
}

// Every row of the query, read a part at a time as the grid reads them.
Rows readAll(Query& q) {
    while (q.canFetchMore()) q.fetchMore();
    Rows rows;
    for (int r = 0; r < q.shownRowCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < q.fieldCount(); ++c) row.emplace_back(q.shownText(r, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

TEST(SearchResult, ListsWhatTheLiteralTextListsForWhateverIsTyped) {
    std::mt19937 rng(20261216);
    // 1,500 rows come in several parts.
    for (int size : {60, 1500}) {
        TableDir dir;
        dir.createTable(randomAccounts(rng, size));
        AccountModule mo;
        for (int round = 0; round < 60; ++round) {
            const std::string typed = piecesOf(rng, 3);
            if (typed.empty()) continue;
            Query q("Search");
            q.sql = searchfolding::sqlFor(typed);
            q.setTable(&dir.table());
            q.open();
            const Rows expected = randomtable::literal(dir, q.sql);
            EXPECT_EQ(q.recordCount(), static_cast<int>(expected.size())) << typed;
            EXPECT_EQ(difference(readAll(q), expected), "") << "'" << typed << "' on " << size;
            q.close();
        }
        const std::string sql = searchfolding::sqlFor("か");
        const ResultReader reader(dir.table().table(), sqltext::resolveTableName(sql), sql);
        EXPECT_TRUE(reader.searched());
    }
}

TEST(SearchResult, OnlyTheTextsSearchWritesAreTakenForSearches) {
    const std::string sql = searchfolding::sqlFor("か");
    EXPECT_EQ(searchfolding::neededBy(sql), searchfolding::fold("か"));
    EXPECT_EQ(searchfolding::neededBy(searchfolding::sqlFor("it's")), "it's");
    const std::vector<std::string> others = {
        sql + " ", " " + sql, sql.substr(0, sql.size() - 1),
        // A literal that closes early and goes on with SQL of its own.
        [] {
            std::string s = searchfolding::sqlFor("x' OR 'y");
            const size_t at = s.find("''");
            return s.erase(at, 1);
        }()};
    for (const std::string& text : others) EXPECT_EQ(searchfolding::neededBy(text), std::nullopt);
}

// A write between two parts: the rows already read stay, reading goes on after the last
// of them in the table as it is now.
TEST(SearchResult, GoesOnAfterTheLastNameReadWhenTheTableIsWrittenBetweenParts) {
    TableDir dir;
    std::vector<Account> rows;
    for (int i = 0; i < 600; ++i)
        rows.push_back({"か" + std::to_string(1000 + i), "", "pw", "", "", "x"});
    dir.createTable(rows);
    AccountModule mo;
    Query q("Search");
    q.sql = searchfolding::sqlFor("x");
    q.setTable(&dir.table());
    q.open();
    ASSERT_EQ(q.recordCount(), 600);
    ASSERT_LT(q.shownRowCount(), 600) << "the first part is not the whole result";
    Rows before;
    for (int r = 0; r < q.shownRowCount(); ++r) before.push_back({std::string(q.shownText(r, 0))});
    const std::shared_ptr<TableFile> file = dir.table().table();
    const auto oldIndex = file->searchIndex();
    // Rows before and after the reading point leave and come; one stops matching.
    file->writeTransaction([&] {
        file->exec("DELETE FROM Passwd WHERE ソフトウェア名 IN ('か1001', 'か1500')");
        file->exec("INSERT INTO Passwd VALUES ('か1000a', '', '', '', '', 'x')");
        file->exec("INSERT INTO Passwd VALUES ('か1599a', '', '', '', '', 'X')");
        file->exec("UPDATE Passwd SET 備考 = 'y' WHERE ソフトウェア名 = 'か1598'");
    });
    EXPECT_NE(file->searchIndex(), oldIndex) << "a write makes the index be read again";
    Rows expected = before;
    for (const auto& row : randomtable::literal(dir, q.sql))
        if (japaneseorder::compare(row[0], false, before.back()[0], false) > 0)
            expected.push_back({row[0]});
    Rows got;
    for (const auto& row : readAll(q)) got.push_back({row[0]});
    EXPECT_EQ(difference(got, expected), "");
    EXPECT_EQ(got.back()[0], "か1599a");
}

// What a needle may and may not match: a field's folded text, never two fields run
// together, never the password.
TEST(SearchIndex, MatchesWithinOneFieldAndNeverThePassword) {
    TableDir dir;
    dir.createTable({{"ab", "cd", "secret", "", "", ""}, {"ﾊﾟｽ", "", "", "", "", "ｴﾝﾄﾘ"}});
    const auto index = dir.table().table()->searchIndex();
    ASSERT_EQ(index->size(), 2u);
    const std::vector<std::pair<std::string, std::vector<std::uint32_t>>> cases = {
        {"", {0, 1}},  {"b", {0}},        {"bc", {}},   {"secret", {}},
        {"ぱす", {1}}, {"えんとり", {1}}, {"すえ", {}},
    };
    for (const auto& [typed, positions] : cases)
        EXPECT_EQ(index->matches(searchfolding::fold(typed)), positions) << typed;
}

}  // namespace
