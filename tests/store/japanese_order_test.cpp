// The Japanese order is kept by the table file itself: a file of an earlier version gets
// it when unlocked, a save keeps it, and reading in parts goes on correctly past names
// whose sort keys are equal.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>

#include "RandomTable.h"
#include "store/AccountModule.h"
#include "store/JapaneseOrder.h"
#include "store/ResultReader.h"
#include "store/TableImageFile.h"
#include "support/TableFixture.h"

namespace {

// The indexes on Passwd in the file as saved, read without the program's unlock step.
std::set<std::string> savedIndexes(const std::string& path) {
    TableImageFile::Image image;
    const TableImageFile file = TableImageFile::unlock(path, TableDir::kPassword, image);
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_deserialize(db, "main", image.bytes, image.size, image.size,
                        SQLITE_DESERIALIZE_FREEONCLOSE);
    std::set<std::string> names;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                       "'Passwd' AND sql IS NOT NULL",
                       -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        names.insert(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return names;
}

std::vector<std::string> listed(Query& q, const OpenTable& table) {
    q.setTable(&table);
    q.open();
    std::vector<std::string> names;
    for (const auto& row : randomtable::shown(q)) names.push_back(row[0]);
    q.close();
    return names;
}

const std::set<std::string> kCurrent = {japaneseorder::orderIndexName(),
                                        japaneseorder::otherIndexName()};

TEST(JapaneseOrderFile, AFileWithoutTheOrderGetsItWhenUnlockedAndTheNextSaveKeepsIt) {
    TableDir dir;
    dir.createTable({named("かめ"), named("ガイド"), named("あさひ")});
    EXPECT_EQ(savedIndexes(dir.tablePath()), kCurrent);
    // As an earlier version saved it, or one with another ICU: no index of this version.
    dir.change([](sqlite3* db) {
        for (const std::string& index : kCurrent)
            ASSERT_EQ(sqlite3_exec(db, ("DROP INDEX \"" + index + "\"").c_str(), nullptr, nullptr,
                                   nullptr),
                      SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE INDEX PasswdOrder_1_2_3_4 ON Passwd "
                               "(vantry_sortkey(ソフトウェア名), ソフトウェア名)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // Earlier versions kept the tabs in an index of their own.
        ASSERT_EQ(
            sqlite3_exec(db,
                         "CREATE INDEX PasswdTab1_1_2_3_4 ON Passwd (vantry_tab(ソフトウェア名), "
                         "vantry_sortkey(ソフトウェア名), ソフトウェア名)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
    });
    const std::set<std::string> earlier = {"PasswdOrder_1_2_3_4", "PasswdTab1_1_2_3_4"};
    ASSERT_EQ(savedIndexes(dir.tablePath()), earlier);

    dir.table().close();
    dir.table().unlock(TableDir::kPassword);
    AccountModule mo;
    EXPECT_EQ(listed(mo.JP2, dir.table()), (std::vector<std::string>{"ガイド", "かめ"}));
    const ResultReader reader(dir.table().table(), sqltext::resolveTableName(mo.JP2.sql),
                              mo.JP2.sql);
    EXPECT_TRUE(reader.paged());
    // Unlocking wrote nothing; the first write saves the order with the rows.
    EXPECT_EQ(savedIndexes(dir.tablePath()), earlier);
    dir.change([](sqlite3* db) {
        sqlite3_exec(db, "INSERT INTO Passwd (ソフトウェア名) VALUES ('ｶﾞﾑ')", nullptr, nullptr,
                     nullptr);
    });
    EXPECT_EQ(savedIndexes(dir.tablePath()), kCurrent);
    EXPECT_EQ(listed(mo.JP2, dir.table()), (std::vector<std::string>{"ガイド", "ｶﾞﾑ", "かめ"}));
}

// が composed and decomposed have one sort key: the name decides between them, and a read
// that stops between the two goes on with the second, neither skipping nor repeating.
TEST(JapaneseOrderFile, NamesOfEqualSortKeyAreReadOnceEachAcrossReads) {
    const std::string composed = "が";                // U+304C
    const std::string decomposed = "か\xE3\x82\x99";  // U+304B U+3099
    ASSERT_EQ(japaneseorder::sortKey(composed), japaneseorder::sortKey(decomposed));
    std::vector<randomtable::Name> names;
    for (int i = 0; i < 700; ++i) {
        const std::string suffix = std::to_string(1000 + i);
        names.push_back({composed + suffix});
        names.push_back({decomposed + suffix});
    }
    // One more name first, so that the first read of 100 rows ends inside a pair.
    names.push_back({"か"});
    for (int layout : {0, 1}) {
        TableDir dir;
        randomtable::create(dir, static_cast<randomtable::Layout>(layout), names);
        AccountModule mo;
        mo.JP2.setTable(&dir.table());
        mo.JP2.open();
        EXPECT_EQ(mo.JP2.recordCount(), static_cast<int>(names.size()));
        EXPECT_EQ(randomtable::difference(randomtable::shown(mo.JP2),
                                          randomtable::literalOverJapaneseOrder(dir, mo.JP2.sql)),
                  "");
        mo.JP2.close();
    }
}

}  // namespace
