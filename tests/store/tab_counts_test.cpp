// Each tab's size is kept beside the accounts, so that a tab tells it without visiting its
// rows. The counts must match the names after any write, a refused one, a merge and an
// unlock, and a file another program wrote must be counted again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "store/DbError.h"
#include "store/InStepStamp.h"
#include "store/JapaneseOrder.h"
#include "store/NameTab.h"
#include "store/TabCounts.h"
#include "store/TableFile.h"
#include "support/TableFixture.h"

namespace fs = std::filesystem;

namespace {

using Counts = std::array<std::int64_t, nametab::kTabs>;

void exec(TableFile& t, const std::string& sql) {
    t.writeTransaction([&] {
        if (sqlite3_exec(t.handle(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(t.handle()) + (" in " + sql));
    });
}

// What the names say, counted here.
Counts countedFromNames(const TableFile& t) {
    Counts counts{};
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(t.handle(), "SELECT ソフトウェア名 FROM Passwd", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        ++counts[static_cast<size_t>(
            nametab::of(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))))];
    sqlite3_finalize(s);
    return counts;
}

Counts kept(const TableFile& t) {
    Counts counts{};
    for (int tab = 0; tab < nametab::kTabs; ++tab)
        counts[static_cast<size_t>(tab)] = tabcounts::rows(t.handle(), tab);
    return counts;
}

std::int64_t total(const Counts& counts) {
    std::int64_t sum = 0;
    for (std::int64_t n : counts) sum += n;
    return sum;
}

void expectInStep(const TableFile& t, const std::string& when) {
    const Counts names = countedFromNames(t);
    EXPECT_EQ(kept(t), names) << when;
    EXPECT_EQ(tabcounts::rows(t.handle(), tabcounts::kAll), total(names)) << when;
}

// Names over every kind of tab: kana of each form, Latin of both widths and cases, kanji,
// digits, and a kana behind a mark the order passes over.
const std::vector<std::string> kNames = {"あさひ", "ガイド",   "ｶﾒﾗ",    "ぱん", "ゐど",   "Apple",
                                         "apple2", "Ｂｏｏｋ", "zoo",    "漢字", "銀行",   "123",
                                         "＃tag",  "・かな",   "ヴァン", "ゃま", "ｚｅｎ", "わに"};

class TabCounts : public testing::Test {
  protected:
    void SetUp() { dir.createTable(); }
    std::shared_ptr<TableFile> file() const { return dir.table().table(); }
    void reopen() {
        dir.table().close();
        dir.table().unlock(TableDir::kPassword);
    }
    TableDir dir;
};

TEST_F(TabCounts, FollowAddsRenamesDeletesRefusedWritesAndUnlocks) {
    std::mt19937 rng(20261216);
    std::vector<std::string> present;
    int serial = 0;
    for (int step = 0; step < 300; ++step) {
        auto t = file();
        const auto pick = [&] { return present[rng() % present.size()]; };
        const std::string fresh = kNames[rng() % kNames.size()] + std::to_string(serial++);
        switch (present.empty() ? 0 : rng() % 5) {
            case 0:
            case 1:
                exec(*t, "INSERT INTO Passwd (ソフトウェア名) VALUES ('" + fresh + "')");
                present.push_back(fresh);
                break;
            case 2: {  // a rename, often into another tab
                const std::string from = pick();
                exec(*t, "UPDATE Passwd SET ソフトウェア名 = '" + fresh +
                             "' WHERE ソフトウェア名 = '" + from + "'");
                std::replace(present.begin(), present.end(), from, fresh);
                break;
            }
            case 3: {
                const std::string gone = pick();
                exec(*t, "DELETE FROM Passwd WHERE ソフトウェア名 = '" + gone + "'");
                present.erase(std::find(present.begin(), present.end(), gone));
                break;
            }
            case 4:  // an add and a duplicate in one write: refused whole
                EXPECT_THROW(exec(*t, "INSERT INTO Passwd (ソフトウェア名) VALUES ('" + fresh +
                                          "'); INSERT INTO Passwd (ソフトウェア名) VALUES ('" +
                                          pick() + "')"),
                             std::runtime_error);
                break;
        }
        expectInStep(*t, "after step " + std::to_string(step));
        if (step % 50 == 49) {
            reopen();
            expectInStep(*file(), "unlocked after step " + std::to_string(step));
        }
    }
    EXPECT_EQ(tabcounts::rows(file()->handle(), tabcounts::kAll),
              static_cast<std::int64_t>(present.size()));
}

TEST_F(TabCounts, AMergedCopyBringsItsAccountsIntoTheCounts) {
    exec(*file(), "INSERT INTO Passwd (ソフトウェア名) VALUES ('あさひ'), ('Apple'), ('銀行')");
    const std::string copyPath = (fs::path(dir.dir()) / "copy.db").string();
    fs::copy_file(dir.tablePath(), copyPath);
    {
        auto copy = TableFile::unlock(copyPath, TableDir::kPassword);
        exec(*copy, "INSERT INTO Passwd (ソフトウェア名) VALUES ('かめ'), ('Zoo')");
        exec(*copy, "UPDATE Passwd SET ソフトウェア名 = 'ガイド' WHERE ソフトウェア名 = 'Apple'");
        exec(*copy, "DELETE FROM Passwd WHERE ソフトウェア名 = '銀行'");
    }
    file()->mergeCopy(copyPath);
    expectInStep(*file(), "after the merge");
    EXPECT_EQ(kept(*file())[static_cast<size_t>(nametab::kOther)], 0);
    EXPECT_EQ(tabcounts::rows(file()->handle(), tabcounts::kAll), 4);
}

// A file whose last write was not this program's (an earlier version, or one counting
// tabs by other rules) is counted again; one this program saved is taken as it is.
TEST_F(TabCounts, AreCountedAgainOnlyWhenTheLastWriteWasNotThisProgramsOwn) {
    exec(*file(), "INSERT INTO Passwd (ソフトウェア名) VALUES ('あさひ'), ('Apple')");
    const auto wrongCounts = "UPDATE PasswdTabRows SET rows = 7 WHERE tab = 0";
    struct Case {
        const char* what;
        bool recorded;          // written as this program writes
        const char* otherRule;  // the rules the record names, when changed
        bool countedAgain;
    };
    const Case cases[] = {
        {"this program's own write", true, nullptr, false},
        {"an earlier version's write", false, nullptr, true},
        {"a write under other tab rules", true, "PasswdOrder_0/tabs0", true},
    };
    int serial = 0;
    for (const Case& c : cases) {
        const std::string added = "added " + std::to_string(serial++);
        const auto write = [&](sqlite3* db) {
            ASSERT_EQ(sqlite3_exec(db, wrongCounts, nullptr, nullptr, nullptr), SQLITE_OK);
            ASSERT_EQ(
                sqlite3_exec(
                    db, ("INSERT INTO Passwd (ソフトウェア名) VALUES ('" + added + "')").c_str(),
                    nullptr, nullptr, nullptr),
                SQLITE_OK);
        };
        if (c.recorded)
            file()->writeTransaction([&] { write(file()->handle()); });
        else
            writeAsEarlierVersion(*file(), write);
        if (c.otherRule) {
            // The record is rewritten at commit: this one goes behind its back.
            sqlite3* db = file()->handle();
            ASSERT_EQ(sqlite3_exec(db,
                                   ("CREATE TEMP TRIGGER other AFTER INSERT ON main.PasswdInStep "
                                    "BEGIN UPDATE PasswdInStep SET rules = '" +
                                    std::string(c.otherRule) + "'; END")
                                       .c_str(),
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
            exec(*file(), wrongCounts);
            ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER temp.other", nullptr, nullptr, nullptr),
                      SQLITE_OK);
        }
        reopen();
        EXPECT_EQ(kept(*file())[0] == 7, !c.countedAgain) << c.what;
        if (c.countedAgain) expectInStep(*file(), c.what);
        // Put right for the next case.
        writeAsEarlierVersion(*file(), [](sqlite3*) {});
        reopen();
        expectInStep(*file(), std::string("put right after ") + c.what);
    }
}

// A write the engine gives up midway (memory ran out) leaves counts, history and rows as
// the file holds them.
TEST_F(TabCounts, AWriteRefusedForLackOfMemoryLeavesEverythingAsSaved) {
    if (TableFile::wholeUpTo() == 0)
        GTEST_SKIP() << "The engine's size limit is one of an image in memory.";
    exec(*file(), "INSERT INTO Passwd (ソフトウェア名) VALUES ('Apple')");
    auto t = file();
    sqlite3_int64 now = 0;  // the machine's memory as the table is now
    sqlite3_file_control(t->handle(), "main", SQLITE_FCNTL_SIZE_LIMIT, &now);
    EXPECT_THROW(t->writeTransaction([&] {
        t->exec("INSERT INTO Passwd (ソフトウェア名) VALUES ('Banana')");
        t->exec(("UPDATE Passwd SET 備考 = '" + std::string(256 * 1024, 'n') + "'").c_str());
    }),
                 DatabaseError);
    expectInStep(*t, "after the refused write");
    EXPECT_EQ(tabcounts::rows(t->handle(), tabcounts::kAll), 1);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(t->handle(), "SELECT group_concat(name) FROM PasswdHistory", -1, &s,
                       nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "Apple");
    sqlite3_finalize(s);
}

// The 漢字 tab's names lie all along the order: its condition must let the engine read
// them along their own index, in order, without a sort.
TEST(OtherTabIndex, IsReadInOrderWithoutASort) {
    TableDir dir;
    dir.createTable({{"漢字", "", "", "", "", ""}, {"Apple", "", "", "", "", ""}});
    const std::string sql = "EXPLAIN QUERY PLAN SELECT ソフトウェア名 FROM Passwd WHERE " +
                            japaneseorder::otherTabCondition() +
                            " ORDER BY vantry_sortkey(ソフトウェア名), ソフトウェア名";
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(dir.table().table()->handle(), sql.c_str(), -1, &s, nullptr),
              SQLITE_OK);
    std::string plan;
    while (sqlite3_step(s) == SQLITE_ROW)
        plan += std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 3))) + "\n";
    sqlite3_finalize(s);
    EXPECT_NE(plan.find(japaneseorder::otherIndexName()), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

}  // namespace
