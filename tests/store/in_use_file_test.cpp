// The in-use file: one program per table file, however the last one ended.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "store/InUseFile.h"
#include "store/OpenTable.h"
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
