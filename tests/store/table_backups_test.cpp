// Automatic backups of the sealed table file, and putting one back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "container/TableFileError.h"
#include "store/AutomaticBackups.h"
#include "store/BackupFailed.h"
#include "store/OpenTable.h"
#include "store/TableBackups.h"
#include "store/TableFile.h"
#include "support/FolderEntries.h"
#include "support/PlainTable.h"
#include "support/SmallDisk.h"
#include "support/TableFixture.h"

namespace {

using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A local time, as backup names give it.
Clock::time_point localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&t));
}

std::vector<std::string> namesIn(const std::vector<TableBackups::Entry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

// A table file with one account, closed, and a program run on it whose clock the test
// sets: each table() is one unlocked table object of that run.
class Backups : public testing::Test {
  public:
    void SetUp() override {
        dir.createTable({named("alpha")});
        dir.table().release();
        backups = std::make_shared<AutomaticBackups>(AutomaticBackups::kDefaultKeep,
                                                     [this] { return now; });
    }
    std::string path() const { return dir.tablePath(); }
    std::string folder() const { return dir.dir() + "backups"; }
    std::string inFolder(const std::string& name) const { return folder() + "/" + name; }

    // A fresh open table of the run, unlocked: what a new start or an unlock gives.
    OpenTable& unlocked() {
        open = std::make_unique<OpenTable>(path());
        open->useBackups(backups);
        open->unlock(TableDir::kPassword);
        return *open;
    }
    void save(const std::string& name) {
        const auto file = open->table();
        file->writeTransaction([&] {
            file->exec(("INSERT INTO Passwd (ソフトウェア名) VALUES ('" + name + "')").c_str());
        });
    }
    std::vector<std::string> listed() const { return namesIn(TableBackups(path()).list()); }

    TableDir dir;
    Clock::time_point now = localTime(2026, 3, 14, 9, 26, 53);
    std::shared_ptr<AutomaticBackups> backups;
    std::unique_ptr<OpenTable> open;
};

TEST_F(Backups, TheFileBeforeTheFirstSaveIsKeptThenAtMostOnceADay) {
    unlocked();
    const std::string beforeFirst = bytesOf(path());
    save("beta");
    ASSERT_EQ(listed(), std::vector<std::string>{"Passwd-20260314-092653.db"});
    EXPECT_EQ(bytesOf(inFolder("Passwd-20260314-092653.db")), beforeFirst);
    EXPECT_EQ(modeOf(inFolder("Passwd-20260314-092653.db")), 0600);
    EXPECT_EQ(modeOf(folder()), 0700);

    now += 23h + 59min;
    save("gamma");
    EXPECT_EQ(listed().size(), 1u) << "a second backup within a day";

    now += 1min;
    const std::string beforeDaily = bytesOf(path());
    save("delta");
    ASSERT_EQ(listed(),
              (std::vector<std::string>{"Passwd-20260315-092653.db", "Passwd-20260314-092653.db"}));
    EXPECT_EQ(bytesOf(inFolder("Passwd-20260315-092653.db")), beforeDaily);
    // The backups are sealed as the table is: the older one opens with its rows.
    EXPECT_EQ(TableDir::rowsAt(inFolder("Passwd-20260314-092653.db")),
              std::vector<Account>{named("alpha")});
    EXPECT_EQ(namesOf(dir.rows()), (std::vector<std::string>{"alpha", "beta", "delta", "gamma"}));
}

// A table unlocked again (after a lock, or the next start) makes its own first backup,
// even within the same second: the name gets a number the listing orders by.
TEST_F(Backups, EveryUnlockedTableBacksUpOnceAndTheSameSecondGetsAFreeName) {
    std::vector<std::string> before;
    for (int round = 0; round < 11; ++round) {
        unlocked();
        before.push_back(bytesOf(path()));
        save("row" + std::to_string(round));
        save("again" + std::to_string(round));
    }
    const auto entries = TableBackups(path()).list();
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries[0].name, "Passwd-20260314-092653-11.db");
    EXPECT_EQ(entries[1].name, "Passwd-20260314-092653-10.db");
    EXPECT_EQ(entries[8].name, "Passwd-20260314-092653-3.db");
    EXPECT_EQ(entries[9].name, "Passwd-20260314-092653-2.db") << "the oldest one was removed";
    EXPECT_EQ(bytesOf(entries[0].path), before[10]);
    EXPECT_EQ(bytesOf(entries[9].path), before[1]);
    EXPECT_EQ(entries[0].size, before[10].size());
}

TEST_F(Backups, TheCountKeepsTheNewestAndRemovesOnlyBackupsOfThisTable) {
    // Things in the folder that are no backups of Passwd.db.
    const std::vector<std::string> foreign = {"notes.txt",
                                              "Passwd-20200101-000000.db.tmp",
                                              "Other-20200101-000000.db",
                                              "Passwd-2020.db",
                                              "Passwd-20200101-000000-1.db",
                                              "Passwd-20200101-000000-02.db",
                                              "Passwd-20201301-000000.db"};
    const struct {
        int keep;
        std::size_t left;
    } cases[] = {{3, 3}, {1, 1}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep);
        std::filesystem::remove_all(folder());
        std::filesystem::create_directory(folder());
        for (const auto& name : foreign) writeFile(inFolder(name), "x");
        // One made by an earlier run, old enough to go first.
        writeFile(inFolder("Passwd-20200101-000000.db"), bytesOf(path()));
        backups->setKeep(c.keep);
        for (int day = 0; day < 4; ++day) {
            unlocked();
            save("day" + std::to_string(day) + "-" + std::to_string(c.keep));
            now += 24h;
        }
        std::vector<std::string> expected = foreign;
        const auto kept = listed();
        EXPECT_EQ(kept.size(), c.left);
        if (c.keep == 0) {
            EXPECT_EQ(kept, std::vector<std::string>{"Passwd-20200101-000000.db"});
        }
        expected.insert(expected.end(), kept.begin(), kept.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folderEntries(folder()), expected);
    }
}

TEST_F(Backups, NoCountMakesNoFolder) {
    backups->setKeep(0);
    unlocked();
    save("beta");
    EXPECT_FALSE(std::filesystem::exists(folder()));
}

// A new table has no file to keep; a converted one must not keep its plain file.
TEST(BackupsOfNewTables, NeitherACreatedNorAConvertedTableMakesABackupOnItsFirstDay) {
    const std::vector<std::pair<const char*, std::function<void(TableDir&)>>> starts = {
        {"created", [](TableDir& d) { d.createTable({named("alpha")}); }},
        {"converted",
         [](TableDir& d) {
             d.createPlainTable({named("alpha")});
             d.convertPlainTable();
         }},
    };
    for (const auto& [name, start] : starts) {
        SCOPED_TRACE(name);
        TableDir dir;
        start(dir);
        dir.table().useBackups(std::make_shared<AutomaticBackups>());
        dir.change([](sqlite3* db) {
            sqlite3_exec(db, "INSERT INTO Passwd (ソフトウェア名) VALUES ('beta')", nullptr,
                         nullptr, nullptr);
        });
        EXPECT_EQ(namesOf(dir.rows()), (std::vector<std::string>{"alpha", "beta"}));
        EXPECT_FALSE(std::filesystem::exists(dir.dir() + "backups"));
    }
}

// A backup that cannot be written stops no save, is told once a run, and is tried again
// at the next save.
TEST_F(Backups, ABackupThatCannotBeWrittenLetsTheSaveGoOnAndIsToldOnce) {
    struct Obstacle {
        const char* name;
        // Puts it in place; false to skip where it cannot be made.
        std::function<bool(Backups&, std::unique_ptr<SmallDisk>&)> place;
        const char* reason;
    };
    const std::vector<Obstacle> obstacles = {
        {"a file named backups",
         [](Backups& t, auto&) {
             writeFile(t.folder(), "not a folder");
             return true;
         },
         "同じ名前のファイルがあり、フォルダーを作れません"},
        {"a full disk",
         [](Backups& t, std::unique_ptr<SmallDisk>& disk) {
             disk = std::make_unique<SmallDisk>(t.dir.dir() + "disk", 16 * 1024);
             if (!disk->mounted()) return false;
             std::ofstream fill(disk->dir() + "fill", std::ios::binary);
             const std::string block(4096, 'x');
             for (int i = 0; i < 64 && fill; ++i) fill.write(block.data(), block.size());
             fill.close();
             std::filesystem::create_directory_symlink(disk->dir(), t.folder());
             return true;
         },
         "ディスクの空きが足りません"},
        {"a folder that cannot be written",
         [](Backups& t, std::unique_ptr<SmallDisk>& disk) {
             disk = std::make_unique<SmallDisk>(t.dir.dir() + "disk", 1 << 20);
             if (!disk->mounted() || !disk->makeReadOnly()) return false;
             std::filesystem::create_directory_symlink(disk->dir(), t.folder());
             return true;
         },
         "読み取り専用の場所です"},
    };
    for (const auto& obstacle : obstacles) {
        SCOPED_TRACE(obstacle.name);
        dir = TableDir();
        dir.createTable({named("alpha")});
        dir.table().release();
        backups = std::make_shared<AutomaticBackups>(AutomaticBackups::kDefaultKeep,
                                                     [this] { return now; });
        std::unique_ptr<SmallDisk> disk;
        if (!obstacle.place(*this, disk)) {
            std::cout << "skipped: " << obstacle.name << " (" << (disk ? disk->why() : "") << ")\n";
            continue;
        }
        unlocked();
        save("beta");
        EXPECT_EQ(namesOf(dir.rows()), (std::vector<std::string>{"alpha", "beta"}));
        const std::optional<std::string> told = backups->takeProblem();
        ASSERT_TRUE(told.has_value());
        EXPECT_NE(told->find(folder()), std::string::npos) << *told;
        EXPECT_NE(told->find(obstacle.reason), std::string::npos) << *told;
        save("gamma");
        unlocked();
        save("delta");
        EXPECT_EQ(backups->takeProblem(), std::nullopt) << "told twice";
        EXPECT_EQ(namesOf(dir.rows()),
                  (std::vector<std::string>{"alpha", "beta", "delta", "gamma"}));
        if (disk && disk->mounted()) {
            // Nothing half-written is left there under a backup's name.
            for (const auto& name : folderEntries(disk->dir()))
                EXPECT_EQ(name.rfind("Passwd-", 0), std::string::npos) << name;
        }
        // Once out of the way, the next save makes its backup.
        open.reset();
        disk.reset();
        std::filesystem::remove_all(folder());
        unlocked();
        const std::string before = bytesOf(path());
        save("epsilon");
        ASSERT_EQ(listed().size(), 1u);
        EXPECT_EQ(bytesOf(TableBackups(path()).list()[0].path), before);
    }
}

// ---- restore ----

constexpr const char* kNewPassword = "新しいマスターパスワード";

// A backup made under the first master password with one account; the table has since
// gained an account and a new master password.
class Restore : public Backups {
  protected:
    void SetUp() override {
        Backups::SetUp();
        unlocked();
        save("beta");
        open->table()->changePassword(kNewPassword, TableDir::cheap());
        open.reset();
        backupPath = TableBackups(path()).list().at(0).path;
        open = std::make_unique<OpenTable>(path());
        open->useBackups(backups);
        open->unlock(kNewPassword);
        now += 1h;
    }
    std::string backupPath;
};

TEST_F(Restore, PutsTheBackupBackUnderItsPasswordAndKeepsTheReplacedFileToUndoIt) {
    const auto backup = TableFile::unlock(backupPath, TableDir::kPassword);
    EXPECT_EQ(backup->accountCount(), 1);
    backups->setKeep(1);  // a restore removes nothing
    const std::string replaced = bytesOf(path());
    const std::string backupBytes = bytesOf(backupPath);

    const std::string kept = open->restore(*backup);
    EXPECT_EQ(bytesOf(path()), backupBytes);
    EXPECT_EQ(modeOf(path()), 0600);
    EXPECT_EQ(bytesOf(kept), replaced);
    EXPECT_EQ(bytesOf(backupPath), backupBytes);
    EXPECT_EQ(listed().size(), 2u);
    // The table shown is the restored one, held as an unlock would hold it, and it saves
    // under the backup's password.
    EXPECT_EQ(open->table()->accountCount(), 1);
    EXPECT_EQ(open->table()->inFile(), TableFile::wholeUpTo() == 0);
    save("zeta");
    EXPECT_EQ(namesOf(TableDir::rowsAt(path(), TableDir::kPassword)),
              (std::vector<std::string>{"alpha", "zeta"}));
    EXPECT_THROW(TableDir::rowsAt(path(), kNewPassword), WrongPassword);
    EXPECT_EQ(listed().size(), 2u) << "a restored table backed its file up again at once";

    // Undone: the kept file goes back, under the password it had.
    const auto undo = TableFile::unlock(kept, kNewPassword);
    open->restore(*undo);
    EXPECT_EQ(namesOf(TableDir::rowsAt(path(), kNewPassword)),
              (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(listed().size(), 3u);
}

// The backup changed on disk after it was unlocked: refused, nothing replaced or added.
TEST_F(Restore, ABackupDamagedSinceItWasUnlockedIsRefusedAndNothingChanges) {
    const auto backup = TableFile::unlock(backupPath, TableDir::kPassword);
    std::string damaged = bytesOf(backupPath);
    damaged[damaged.size() - 20] ^= 0x01;
    {
        // In place, so that the descriptor the backup holds sees it.
        std::fstream in(backupPath, std::ios::binary | std::ios::in | std::ios::out);
        in.write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    }
    const std::string table = bytesOf(path());
    const auto folderBefore = folderEntries(folder());
    try {
        open->restore(*backup);
        ADD_FAILURE() << "restored";
    } catch (const DamagedTableFile& e) {
        EXPECT_NE(std::string(e.what()).find("壊れているか、改ざんされています"),
                  std::string::npos);
    }
    EXPECT_EQ(bytesOf(path()), table);
    EXPECT_EQ(folderEntries(folder()), folderBefore);
    EXPECT_EQ(bytesOf(backupPath), damaged);
    EXPECT_EQ(open->table()->accountCount(), 2);
}

// Refused before the table file is replaced, and nothing is copied.
TEST_F(Restore, AFileThatCannotOrMustNotBeKeptStopsTheRestore) {
    const auto backup = TableFile::unlock(backupPath, TableDir::kPassword);
    open.reset();
    const std::string encrypted = bytesOf(path());
    const struct {
        const char* what;
        std::function<void(Restore&)> place;
        std::function<void(OpenTable&, const TableFile&)> expectRefused;
    } cases[] = {
        {"a file named backups",
         [](Restore& t) {
             std::filesystem::rename(t.folder(), t.dir.dir() + "aside");
             writeFile(t.folder(), "not a folder");
         },
         [](OpenTable& table, const TableFile& b) {
             EXPECT_THROW(table.restore(b), BackupFailed);
         }},
        // Its rows would be copied in the clear.
        {"a plain table file of an earlier version",
         [](Restore& t) {
             std::filesystem::remove(t.path());
             plaintable::create(t.path());
         },
         [](OpenTable& table, const TableFile& b) {
             EXPECT_THROW(table.restore(b), PlainTableFile);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.place(*this);
        const std::string table = bytesOf(path());
        const auto entries = std::filesystem::is_directory(folder()) ? folderEntries(folder())
                                                                     : std::vector<std::string>{};
        OpenTable open(path());
        open.useBackups(backups);
        c.expectRefused(open, *backup);
        EXPECT_EQ(bytesOf(path()), table);
        if (std::filesystem::is_directory(folder())) {
            EXPECT_EQ(folderEntries(folder()), entries);
        }
        // Back to the encrypted table and its backups for the next case.
        if (std::filesystem::exists(dir.dir() + "aside")) {
            std::filesystem::remove_all(folder());
            std::filesystem::rename(dir.dir() + "aside", folder());
        }
        writeFile(path(), encrypted);
    }
}

// The reason to restore: a table file that no longer opens. It is kept as it was.
TEST_F(Restore, ATableFileThatNoLongerOpensIsReplacedAndKept) {
    open.reset();
    std::string damaged = bytesOf(path());
    damaged[damaged.size() - 20] ^= 0x01;
    writeFile(path(), damaged);
    OpenTable table(path());
    table.useBackups(backups);
    EXPECT_THROW(table.unlock(kNewPassword), DamagedTableFile);
    const auto backup = TableFile::unlock(backupPath, TableDir::kPassword);
    const std::string kept = table.restore(*backup);
    EXPECT_TRUE(table.isOpen());
    EXPECT_EQ(bytesOf(kept), damaged);
    EXPECT_EQ(TableDir::rowsAt(path()), std::vector<Account>{named("alpha")});
}

// Killed at any moment of a restore, the table file is the old one or the restored one,
// whole, and every file under a backup's name is a whole backup.
TEST_F(Restore, AKillDuringARestoreLeavesTheOldOrTheRestoredTable) {
    open.reset();
    const std::string old = bytesOf(path());
    const std::string restored = bytesOf(backupPath);
    const std::string oldBackup = inFolder("Passwd-20000101-000000.db");
    writeFile(oldBackup, old);
    for (int round = 0; round < 6; ++round) {
        const pid_t child = fork();
        if (child == 0) {
            try {
                OpenTable table(path());
                table.useBackups(std::make_shared<AutomaticBackups>());
                try {
                    table.unlock(kNewPassword);
                } catch (const WrongPassword&) {
                    table.unlock(TableDir::kPassword);  // killed after a restore
                }
                const auto toRestored = TableFile::unlock(backupPath, TableDir::kPassword);
                const auto toOld = TableFile::unlock(oldBackup, kNewPassword);
                for (;;) {
                    table.restore(*toRestored);
                    table.restore(*toOld);
                }
            } catch (...) {
                _exit(3);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 15 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the restores stopped by themselves";
        const std::string now = bytesOf(path());
        EXPECT_TRUE(now == old || now == restored) << "round " << round;
        for (const auto& entry : TableBackups(path()).list()) {
            const std::string bytes = bytesOf(entry.path);
            EXPECT_TRUE(bytes == old || bytes == restored) << entry.name;
        }
    }
}

}  // namespace
