// Saving the encrypted table: whole, atomic, and refused exactly like a failed write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "container/TableFileError.h"
#include "store/AccountModule.h"
#include "store/DbError.h"
#include "store/TableFile.h"
#include "support/FileGrowthLimit.h"
#include "support/FolderEntries.h"
#include "support/SmallDisk.h"
#include "support/TableFixture.h"

namespace {

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> namesListedBy(Query& q) {
    std::vector<std::string> names;
    for (int row = 0; row < q.recordCount(); ++row) names.emplace_back(q.shownText(row, 0));
    return names;
}

// The list as a freshly opened query shows it, beside the one that is being edited.
std::vector<std::string> listedNames(const OpenTable& table) {
    Query q;
    q.sql = "SELECT ソフトウェア名 FROM Passwd.db ORDER BY ソフトウェア名";
    q.setTable(&table);
    q.open();
    return namesListedBy(q);
}

class TableSave : public testing::Test {
  protected:
    void SetUp() override {
        dir.createTable({named("alpha"), named("beta")});
        mo.All.setTable(&dir.table());
        mo.All.open();
        mo.All.setCachedUpdates(true);
    }
    // Adds a row and renames another: two cached changes.
    void editTwoRows() {
        mo.All.append();
        mo.All.field(0).setAsString("gamma");
        mo.All.post();
        mo.All.first();
        mo.All.edit();
        mo.All.field(0).setAsString("aleph");
        mo.All.post();
    }
    std::string path() const { return dir.tablePath(); }

    TableDir dir;
    AccountModule mo;
};

struct FailureCause {
    const char* name;
    std::function<void(const TableDir&)> makeItFail;
    std::function<void(const TableDir&)> removeIt;
    const char* reason;
};

TEST_F(TableSave, AFailedSaveKeepsTheOldTableOnDiskAndInMemoryAndTheChangesForARetry) {
    const std::vector<FailureCause> causes = {
        {"the file size limit", {}, {}, "ファイルの大きさの上限を超えます"},
        {"a FIFO in place of the table file",
         [](const TableDir& d) {
             std::filesystem::rename(d.tablePath(), d.dir() + "aside");
             ::mkfifo(d.tablePath().c_str(), 0600);
         },
         [](const TableDir& d) {
             std::filesystem::remove(d.tablePath());
             std::filesystem::rename(d.dir() + "aside", d.tablePath());
         },
         "同じ名前で、ファイルではないもの (FIFO など) があります"},
        {"a folder in place of the table file",
         [](const TableDir& d) {
             std::filesystem::rename(d.tablePath(), d.dir() + "aside");
             std::filesystem::create_directory(d.tablePath());
         },
         [](const TableDir& d) {
             std::filesystem::remove(d.tablePath());
             std::filesystem::rename(d.dir() + "aside", d.tablePath());
         },
         "同じ名前のフォルダーがあります"},
    };
    std::vector<std::string> stored = {"alpha", "beta"};
    for (const FailureCause& cause : causes) {
        SCOPED_TRACE(cause.name);
        const std::string before = bytesOf(path());
        editTwoRows();
        std::string message;
        {
            std::optional<FileGrowthLimit> limit;
            if (cause.makeItFail)
                cause.makeItFail(dir);
            else
                limit.emplace(100);
            try {
                mo.All.applyUpdates();
            } catch (const TableFileSaveFailed& e) {
                message = e.what();
            }
            if (cause.removeIt) cause.removeIt(dir);
        }
        EXPECT_NE(message.find(path()), std::string::npos) << message;
        EXPECT_NE(message.find(cause.reason), std::string::npos) << message;
        EXPECT_EQ(bytesOf(path()), before);
        // The table alone, no scratch file (its in-use file is in the runtime folder).
        EXPECT_EQ(folderEntries(dir.dir()), std::vector<std::string>{"Passwd.db"});
        EXPECT_EQ(dir.names(), stored);
        EXPECT_EQ(listedNames(dir.table()), stored);
        EXPECT_TRUE(mo.All.updatesPending());

        // The cause gone, the same changes are stored by a retry.
        mo.All.applyUpdates();
        mo.All.commitUpdates();
        stored = {"aleph", "beta", "gamma"};
        EXPECT_EQ(dir.names(), stored);
        EXPECT_EQ(listedNames(dir.table()), stored);
        // Back to two rows named as before, for the next cause.
        mo.All.close();
        mo.All.open();
        mo.All.last();
        mo.All.deleteRecord();
        mo.All.first();
        mo.All.edit();
        mo.All.field(0).setAsString("alpha");
        mo.All.applyUpdates();
        mo.All.commitUpdates();
        stored = {"alpha", "beta"};
        ASSERT_EQ(dir.names(), stored);
    }
}

TEST_F(TableSave, EachSaveHasAFreshNonceUnderTheSameSaltAndLeavesTheFileToItsOwner) {
    const auto modeOf = [](const std::string& file) {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777u + 1;
    };
    ::chmod(path().c_str(), 0644);
    const std::string first = bytesOf(path());
    mo.All.append();
    mo.All.field(0).setAsString("gamma");
    mo.All.applyUpdates();
    const std::string second = bytesOf(path());
    EXPECT_EQ(modeOf(path()), 0600u);
    ::chmod(path().c_str(), 0640);
    mo.All.deleteRecord();
    mo.All.applyUpdates();
    const std::string third = bytesOf(path());
    EXPECT_EQ(first.substr(0, 40), second.substr(0, 40));  // magic to salt
    EXPECT_NE(first.substr(40, 24), second.substr(40, 24));
    EXPECT_NE(second.substr(40, 24), third.substr(40, 24));
    EXPECT_NE(first.substr(40, 24), third.substr(40, 24));
    EXPECT_EQ(modeOf(path()), 0600u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"alpha", "beta"}));
}

// Earlier versions saved through the fixed name Passwd.db.new; whatever lies there now,
// a FIFO that would block any open of it included, has no effect on a save.
TEST_F(TableSave, WhatLiesAtTheOldScratchNameNeitherStopsASaveNorIsTouched) {
    const std::string old = path() + ".new";
    ASSERT_EQ(::mkfifo(old.c_str(), 0600), 0);
    ::alarm(20);  // a save that opened the FIFO would block: end the test program instead
    mo.All.append();
    mo.All.field(0).setAsString("gamma");
    mo.All.applyUpdates();
    ::alarm(0);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(std::filesystem::symlink_status(old).type(), std::filesystem::file_type::fifo);
    EXPECT_EQ(folderEntries(dir.dir()), (std::vector<std::string>{"Passwd.db", "Passwd.db.new"}));
}

// A full disk, as a small tmpfs gives it: the save fails with the disk's reason and the
// table on disk and in memory stays as it was.
TEST(TableSaveFullDisk, AFullDiskKeepsTheOldTableAndSaysWhy) {
    TableDir dir;
    const SmallDisk disk(dir.dir() + "disk", 128 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string path = disk.dir() + "Passwd.db";
    dir.createTableAt(path, {named("alpha")});
    const std::string before = bytesOf(path);
    auto file = dir.tableAt(path).table();
    std::string message;
    try {
        file->writeTransaction([&] {
            // Some 100 KB of notes: the new file does not fit beside the old one.
            file->exec(
                "INSERT INTO Passwd VALUES ('big', '', '', '', '', "
                "replace(hex(zeroblob(50000)), '0', 'x'))");
        });
    } catch (const TableFileSaveFailed& e) {
        message = e.what();
    }
    EXPECT_EQ(message,
              "テーブルファイル " + path + " を保存できません (ディスクの空きが足りません)");
    EXPECT_EQ(bytesOf(path), before);
    EXPECT_EQ(folderEntries(disk.dir()), std::vector<std::string>{"Passwd.db"});
    EXPECT_EQ(TableDir::rowsAt(path), std::vector<Account>{named("alpha")});
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(file->handle(), "SELECT count(*) FROM Passwd", -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
    sqlite3_finalize(stmt);
}

TEST_F(TableSave, AFailedCommitRollsBackAndTheNextWriteWorks) {
    // A deferred foreign key is checked only at COMMIT, which then fails.
    auto file = dir.table().table();
    file->exec("PRAGMA foreign_keys = ON");
    file->writeTransaction([&] {
        file->exec("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
        file->exec(
            "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
    });
    const std::string before = bytesOf(path());
    try {
        file->writeTransaction([&] {
            file->exec("INSERT INTO child VALUES (7)");
            file->exec("DELETE FROM Passwd WHERE ソフトウェア名 = 'alpha'");
        });
        FAIL() << "committed";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("テーブルファイル " + path(), 0), 0u) << e.what();
    }
    EXPECT_TRUE(sqlite3_get_autocommit(file->handle()));
    EXPECT_EQ(bytesOf(path()), before);
    EXPECT_EQ(listedNames(dir.table()), (std::vector<std::string>{"alpha", "beta"}));

    mo.All.append();
    mo.All.field(0).setAsString("gamma");
    mo.All.applyUpdates();
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

TEST_F(TableSave, AFailedPasswordChangeKeepsTheFileTheKeyAndTheTable) {
    const std::string before = bytesOf(path());
    auto file = dir.table().table();
    {
        FileGrowthLimit limit(100);
        EXPECT_THROW(file->changePassword("another one", TableDir::cheap()), TableFileSaveFailed);
    }
    EXPECT_EQ(bytesOf(path()), before);
    // No scratch file is left beside the table.
    EXPECT_EQ(folderEntries(dir.dir()), std::vector<std::string>{"Passwd.db"});
    EXPECT_EQ(listedNames(dir.table()), (std::vector<std::string>{"alpha", "beta"}));
    // The next save is under the old password still.
    editTwoRows();
    mo.All.applyUpdates();
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"aleph", "beta", "gamma"}));
    EXPECT_THROW(TableDir::rowsAt(path(), "another one"), WrongPassword);
}

// A failed save reads the table back from the file it last saved, held open. When that
// file was changed behind the program, the table cannot be put back: it must not stay in
// memory with rows the file lacks.
TEST_F(TableSave, AFailedSaveThatCannotReadTheTableBackLocksIt) {
    {
        // Flipped, not set: a byte that already held the value would change nothing.
        const int fd = ::open(path().c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        unsigned char byte = 0;
        ASSERT_EQ(::pread(fd, &byte, 1, 200), 1);
        byte ^= 0xff;
        ASSERT_EQ(::pwrite(fd, &byte, 1, 200), 1);
        ::close(fd);
    }
    const std::string altered = bytesOf(path());
    auto file = dir.table().table();
    editTwoRows();
    {
        FileGrowthLimit limit(100);
        EXPECT_THROW(mo.All.applyUpdates(), TableFileSaveFailed);
    }
    EXPECT_EQ(bytesOf(path()), altered);
    EXPECT_FALSE(dir.table().isOpen());
    EXPECT_TRUE(dir.table().isLost());
    EXPECT_THROW(dir.table().table(), TableNotOpen);
    EXPECT_THROW(file->writeTransaction([] {}), TableNotOpen);
    EXPECT_THROW(file->changePassword("another one", TableDir::cheap()), TableNotOpen);
    // Nothing of the table is left to read through the connection still held: held whole,
    // not even its schema; held in its file, the engine keeps the schema it parsed, but no
    // row is read.
    sqlite3_stmt* stmt = nullptr;
    const int prepared =
        sqlite3_prepare_v2(file->handle(), "SELECT * FROM Passwd", -1, &stmt, nullptr);
    if (file->inFile()) {
        if (prepared == SQLITE_OK) {
            EXPECT_NE(sqlite3_step(stmt), SQLITE_ROW);
        }
    } else {
        EXPECT_NE(prepared, SQLITE_OK);
    }
    sqlite3_finalize(stmt);
}

TEST(TableSaveReadOnly, AReadOnlyFileIsFoundWhenUnlockedAndNeverWritten) {
    TableDir dir;
    dir.createTable({named("alpha")});
    dir.table().close();
    ::chmod(dir.tablePath().c_str(), 0400);
    const std::string before = bytesOf(dir.tablePath());
    dir.table().unlock(TableDir::kPassword);
    auto file = dir.table().table();
    EXPECT_TRUE(file->readOnly());

    AccountModule mo;
    mo.All.setTable(&dir.table());
    mo.All.open();
    mo.All.setCachedUpdates(true);
    mo.All.append();
    mo.All.field(0).setAsString("beta");
    try {
        mo.All.applyUpdates();
        FAIL() << "stored";
    } catch (const TableFileReadOnly& e) {
        EXPECT_NE(std::string(e.what()).find(dir.tablePath()), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("読み取り専用"), std::string::npos);
    }
    EXPECT_TRUE(mo.All.updatesPending());
    EXPECT_EQ(bytesOf(dir.tablePath()), before);
    EXPECT_EQ(listedNames(dir.table()), std::vector<std::string>{"alpha"});
    EXPECT_THROW(file->changePassword("other", TableDir::cheap()), TableFileReadOnly);
    EXPECT_EQ(bytesOf(dir.tablePath()), before);
}

TEST(TableSaveReadOnly, ANewTableIsPrivateToItsOwner) {
    TableDir dir;
    dir.createTable();
    EXPECT_EQ(std::filesystem::status(dir.tablePath()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(dir.table().table()->readOnly());
}

TEST(TableSaveReadOnly, ATableThatCannotBeCreatedLeavesNothingBehind) {
    TableDir dir;
    const std::string path = dir.dir() + "missing-folder/Passwd.db";
    try {
        TableFile::createEncrypted(path, "pw", TableDir::cheap());
        FAIL() << "created";
    } catch (const TableFileSaveFailed& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
