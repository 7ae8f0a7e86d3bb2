// Killed at any moment while it merges a copy brought by a sync tool and saves, the program
// leaves the table as it was before the merge or as merged: a whole table whose history
// and tab counts match its accounts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "store/TabCounts.h"
#include "store/TableFile.h"
#include "support/TableFixture.h"

namespace fs = std::filesystem;

namespace {

void add(TableFile& t, const std::string& name) {
    t.writeTransaction([&] {
        const std::string sql = "INSERT INTO Passwd (ソフトウェア名) VALUES ('" + name + "')";
        if (sqlite3_exec(t.handle(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(t.handle()));
    });
}

std::set<std::string> column(const TableFile& t, const char* sql) {
    std::set<std::string> values;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(t.handle(), sql, -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        values.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return values;
}

// How many of name 0, name 1, ... the table holds, and whether they are the first ones.
int prefix(const std::set<std::string>& names, const std::string& stem, bool& whole) {
    int n = 0;
    for (const std::string& name : names) n += name.rfind(stem, 0) == 0 ? 1 : 0;
    for (int i = 0; i < n; ++i) whole = whole && names.count(stem + std::to_string(i)) == 1;
    return n;
}

TEST(MergeKill, AKillDuringAMergeLeavesTheOldOrTheMergedTable) {
    TableDir dir;
    dir.createTable();
    dir.table().release();
    const std::string path = dir.tablePath();
    const std::string copyPath = (fs::path(dir.dir()) / "copy.db").string();
    fs::copy_file(path, copyPath);
    for (int round = 0; round < 6; ++round) {
        const std::string here = "here" + std::to_string(round) + " ";
        const std::string there = "there" + std::to_string(round) + " ";
        const pid_t child = fork();
        if (child == 0) {
            try {
                auto table = TableFile::unlock(path, TableDir::kPassword);
                auto copy = TableFile::unlock(copyPath, TableDir::kPassword);
                // Each turn: an account added here, one on the other machine, merged.
                for (int turn = 0;; ++turn) {
                    add(*table, here + std::to_string(turn));
                    add(*copy, there + std::to_string(turn));
                    table->mergeCopy(copyPath);
                }
            } catch (...) {
                _exit(3);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + 25 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the merges stopped by themselves";

        const auto table = TableFile::unlock(path, TableDir::kPassword);
        const auto names = column(*table, "SELECT ソフトウェア名 FROM Passwd");
        EXPECT_EQ(column(*table, "SELECT name FROM PasswdHistory WHERE name IS NOT NULL"), names)
            << "round " << round;
        EXPECT_EQ(tabcounts::rows(table->handle(), tabcounts::kAll),
                  static_cast<std::int64_t>(names.size()));
        bool whole = true;
        const int added = prefix(names, here, whole);
        const int merged = prefix(names, there, whole);
        EXPECT_TRUE(whole) << "round " << round;
        // Before the merge of a turn: its own add, not yet the other's.
        EXPECT_TRUE(merged == added || merged + 1 == added)
            << "round " << round << ": " << added << " added, " << merged << " merged";
        // The next round goes on from a copy that holds what the table holds.
        fs::copy_file(path, copyPath, fs::copy_options::overwrite_existing);
    }
}

}  // namespace
