// The in-use file: one program per table file, however the last one ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "store/InUseFile.h"
#include "store/OpenTable.h"
#include "support/FolderEntries.h"
#include "support/SmallDisk.h"
#include "support/TableFixture.h"

namespace {

std::string inUseText(const std::string& table) {
    return "テーブルファイル " + table + " は別のプログラムで使用中です";
}

TEST(InUseFileTest, ASecondHolderIsToldTheFileIsInUseUntilTheFirstLetsGo) {
    TableDir dir;
    auto first = InUseFile::take(dir.tablePath());
    try {
        InUseFile::take(dir.tablePath());
        FAIL() << "taken twice";
    } catch (const TableInUse& e) {
        EXPECT_EQ(std::string(e.what()), inUseText(dir.tablePath()));
    }
    first.reset();
    EXPECT_FALSE(std::filesystem::exists(InUseFile::pathOf(dir.tablePath())));
    EXPECT_TRUE(InUseFile::take(dir.tablePath()));
}

// Left behind by a program that died holding it, or carried over from another machine by a
// sync tool: the file is there, no one holds it, and it is taken over.
TEST(InUseFileTest, AFileNoRunningProgramHoldsIsTakenOver) {
    TableDir dir;
    const std::string path = InUseFile::pathOf(dir.tablePath());
    const pid_t child = fork();
    if (child == 0) {
        auto held = InUseFile::take(dir.tablePath());
        _exit(std::filesystem::exists(path) ? 0 : 1);  // dies without letting go
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(InUseFile::take(dir.tablePath()));

    std::ofstream(path) << "4242\nVantry\nthe-laptop\n";
    EXPECT_TRUE(InUseFile::take(dir.tablePath()));
}

TEST(InUseFileTest, ALinkAtItsPlaceIsNotFollowed) {
    TableDir dir;
    const std::string target = dir.dir() + "elsewhere";
    std::ofstream(target) << "not to be touched";
    std::filesystem::create_symlink(target, InUseFile::pathOf(dir.tablePath()));
    try {
        InUseFile::take(dir.tablePath());
        FAIL() << "taken through a link";
    } catch (const TableInUse& e) {
        EXPECT_EQ(std::string(e.what()).rfind(inUseText(dir.tablePath()), 0), 0u) << e.what();
    }
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not to be touched");
}

// An open table keeps the file from the first unlock until it is released, through every
// close and unlock between (the lock screen), so no other program slips in.
TEST(InUseFileTest, AnOpenTableHoldsItAcrossCloseAndUnlockUntilReleased) {
    TableDir dir;
    dir.createTable({named("a")});
    OpenTable& table = dir.table();
    EXPECT_THROW(InUseFile::take(dir.tablePath()), TableInUse);
    table.close();
    EXPECT_THROW(InUseFile::take(dir.tablePath()), TableInUse);
    table.unlock(TableDir::kPassword);
    EXPECT_TRUE(table.isOpen());
    EXPECT_THROW(InUseFile::take(dir.tablePath()), TableInUse);
    table.release();
    EXPECT_FALSE(table.isOpen());
    EXPECT_TRUE(InUseFile::take(dir.tablePath()));

    OpenTable second(dir.tablePath());
    auto other = InUseFile::take(dir.tablePath());
    EXPECT_THROW(second.unlock(TableDir::kPassword), TableInUse);
    EXPECT_FALSE(second.isOpen());
}

}  // namespace

// A table on a medium this program cannot write opens to be read, leaving the folder as it
// is; an in-use file left there by a program that can write still keeps it away.
TEST(InUseFileTest, AReadOnlyFolderOpensItsTableToReadAndHonoursAHolderFoundThere) {
    TableDir dir;
    SmallDisk disk(dir.dir() + "disk", 1 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string path = disk.dir() + "Passwd.db";
    dir.createTableAt(path, {named("a")});
    dir.tableAt(path).release();
    // Left there by a program that could write here.
    std::ofstream(InUseFile::pathOf(path)) << "4242\nVantry\nother\n";
    ASSERT_TRUE(disk.makeReadOnly()) << "remounting read-only is not permitted here";
    // That program still runs and holds it.
    const int holder = ::open(InUseFile::pathOf(path).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    OpenTable table(path);
    EXPECT_THROW(table.unlock(TableDir::kPassword), TableInUse);
    EXPECT_FALSE(table.isOpen());
    ::close(holder);  // it ends; its file cannot be removed and stays

    table.unlock(TableDir::kPassword);
    ASSERT_TRUE(table.isOpen());
    EXPECT_TRUE(table.table()->readOnly());
    EXPECT_EQ(folderEntries(disk.dir()), (std::vector<std::string>{"Passwd.db", "Passwd.db.lock"}));
    table.release();
    EXPECT_EQ(folderEntries(disk.dir()), (std::vector<std::string>{"Passwd.db", "Passwd.db.lock"}));
}

TEST(InUseFileTest, AReadOnlyFolderWithoutAnInUseFileOpensItsTableAndMakesNone) {
    TableDir dir;
    SmallDisk disk(dir.dir() + "disk", 1 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string path = disk.dir() + "Passwd.db";
    dir.createTableAt(path, {named("a")});
    dir.tableAt(path).release();
    ASSERT_TRUE(disk.makeReadOnly()) << "remounting read-only is not permitted here";

    OpenTable table(path);
    table.unlock(TableDir::kPassword);
    ASSERT_TRUE(table.isOpen());
    EXPECT_TRUE(table.table()->readOnly());
    EXPECT_EQ(folderEntries(disk.dir()), std::vector<std::string>{"Passwd.db"});
}
