// The in-use file: one program per table file on this machine, however the last one ended,
// kept in the user's runtime folder where no sync tool carries it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "store/InUseFile.h"
#include "store/OpenTable.h"
#include "support/FolderEntries.h"
#include "support/ScopedVariable.h"
#include "support/SmallDisk.h"
#include "support/TableFixture.h"

namespace fs = std::filesystem;

namespace {

std::string inUseText(const std::string& table) {
    return "テーブルファイル " + table + " は別のプログラムで使用中です";
}

std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether a folder would do as a runtime folder: the user's, written by no one else.
bool usableRuntimeFolder(const std::string& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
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
    EXPECT_FALSE(fs::exists(InUseFile::pathOf(dir.tablePath())));
    EXPECT_TRUE(InUseFile::take(dir.tablePath()));
}

// In the runtime folder, made the user's alone; nothing beside the table for a sync tool
// to carry; the holder named for a person who looks, the table on the fourth line.
TEST(InUseFileTest, TheFileIsInThePrivateRuntimeFolderAndNamesItsHolderAndTable) {
    TableDir dir;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    dir.createTable({named("a")});
    const std::string path = InUseFile::pathOf(dir.tablePath());
    const fs::path folder = fs::path(runtime) / "vantry";
    EXPECT_EQ(fs::path(path).parent_path(), folder);
    EXPECT_EQ(fs::path(path).filename().string().size(), 32u + 5u) << path;
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(folderEntries(dir.dir()), std::vector<std::string>{"Passwd.db"});

    char host[HOST_NAME_MAX + 1] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(linesOf(path), (std::vector<std::string>{std::to_string(::getpid()), "Vantry", host,
                                                       fs::canonical(dir.tablePath()).string()}));
    dir.table().release();
    EXPECT_FALSE(fs::exists(path));
}

// Every spelling of one table file is one lock; two table files are two.
TEST(InUseFileTest, TwoSpellingsOfOneTableAreOneLockAndTwoTablesTwo) {
    TableDir dir;
    fs::create_directories(dir.dir() + "a/deep");
    fs::create_directories(dir.dir() + "b");
    fs::create_directory_symlink(dir.dir() + "a", dir.dir() + "link");
    const std::string table = dir.dir() + "a/Passwd.db";
    std::ofstream(table) << "";  // a link to the table file itself is one more spelling
    fs::create_symlink(table, dir.dir() + "b/Linked.db");

    auto held = InUseFile::take(table);
    const struct {
        const char* name;
        std::string path;
        bool sameTable;
    } spellings[] = {
        {"with ./", dir.dir() + "a/./Passwd.db", true},
        {"through ..", dir.dir() + "a/deep/../Passwd.db", true},
        {"doubled separators", dir.dir() + "a//Passwd.db", true},
        {"through a linked folder", dir.dir() + "link/Passwd.db", true},
        {"a link to the file", dir.dir() + "b/Linked.db", true},
        {"relative to the working folder", fs::relative(table).string(), true},
        {"another folder", dir.dir() + "b/Passwd.db", false},
        {"another name", dir.dir() + "a/Other.db", false},
        {"a table not made yet", dir.dir() + "a/deep/Passwd.db", false},
    };
    for (const auto& s : spellings) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(InUseFile::pathOf(s.path) == InUseFile::pathOf(table), s.sameTable) << s.path;
        if (s.sameTable) {
            EXPECT_THROW(InUseFile::take(s.path), TableInUse);
        } else {
            const auto other = InUseFile::take(s.path);
            EXPECT_TRUE(fs::exists(InUseFile::pathOf(s.path)));
        }
    }
    held.reset();
    EXPECT_TRUE(InUseFile::take(dir.dir() + "link/Passwd.db"));
}

// Without a runtime folder that is the user's alone, the file goes to /run/user/<uid> when
// that is, else beside the table as earlier versions kept it; each place still keeps a
// second program away. Another user's folder, or one others may write, could hold a file
// put there to stand for the table.
TEST(InUseFileTest, WithoutAUsableRuntimeFolderItFallsBack) {
    TableDir dir;
    const std::string base = dir.dir() + "runtime-";
    const struct {
        const char* name;
        std::function<std::optional<std::string>()> variable;
    } cases[] = {
        {"unset", [] { return std::nullopt; }},
        {"empty", [] { return std::string(); }},
        {"relative", [] { return std::string("run"); }},
        {"missing", [&] { return base + "missing"; }},
        {"a file",
         [&] {
             std::ofstream(base + "file") << "";
             return base + "file";
         }},
        {"others may write it",
         [&] {
             fs::create_directory(base + "open");
             fs::permissions(base + "open", fs::perms::all);
             return base + "open";
         }},
        {"its own folder others may write",
         [&] {
             fs::create_directories(base + "inner/vantry");
             fs::permissions(base + "inner/vantry", fs::perms::all);
             return base + "inner";
         }},
        {"its own folder a link",
         [&] {
             fs::create_directories(base + "linked");
             fs::create_directories(base + "elsewhere");
             fs::create_directory_symlink(base + "elsewhere", base + "linked/vantry");
             return base + "linked";
         }},
        {"another user's",
         [&]() -> std::optional<std::string> {
             fs::create_directory(base + "theirs");
             if (::chown((base + "theirs").c_str(), ::geteuid() + 1, ::getegid()) != 0)
                 return std::nullopt;  // not permitted here: unset stands in for it
             return base + "theirs";
         }},
    };
    const std::string runUser = "/run/user/" + std::to_string(::geteuid());
    const bool runUserUsable = usableRuntimeFolder(runUser);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedVariable runtime("XDG_RUNTIME_DIR", c.variable());
        const std::string path = InUseFile::pathOf(dir.tablePath());
        if (runUserUsable) {
            EXPECT_EQ(fs::path(path).parent_path(), fs::path(runUser) / "vantry");
        } else {
            EXPECT_EQ(path, dir.tablePath() + ".lock");
        }

        auto held = InUseFile::take(dir.tablePath());
        EXPECT_TRUE(fs::exists(path));
        EXPECT_THROW(InUseFile::take(dir.tablePath()), TableInUse);
        held.reset();
        EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(base + "elsewhere/" +
                            fs::path(InUseFile::pathOf(dir.tablePath())).filename().string()));
}

// Left behind by a program that died holding it: the file is there, no one holds it, and
// it is taken over.
TEST(InUseFileTest, AFileNoRunningProgramHoldsIsTakenOver) {
    TableDir dir;
    const std::string path = InUseFile::pathOf(dir.tablePath());
    const pid_t child = fork();
    if (child == 0) {
        auto held = InUseFile::take(dir.tablePath());
        _exit(fs::exists(path) ? 0 : 1);  // dies without letting go
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_TRUE(InUseFile::take(dir.tablePath()));

    std::ofstream(path) << "4242\nVantry\nthe-laptop\n/elsewhere/Passwd.db\n";
    EXPECT_TRUE(InUseFile::take(dir.tablePath()));
}

TEST(InUseFileTest, ALinkAtItsPlaceIsNotFollowed) {
    TableDir dir;
    const std::string target = dir.dir() + "elsewhere";
    std::ofstream(target) << "not to be touched";
    const std::string path = InUseFile::pathOf(dir.tablePath());
    fs::create_directories(fs::path(path).parent_path());
    fs::permissions(fs::path(path).parent_path(), fs::perms::owner_all);
    fs::create_symlink(target, path);
    try {
        InUseFile::take(dir.tablePath());
        FAIL() << "taken through a link";
    } catch (const TableInUse& e) {
        EXPECT_EQ(std::string(e.what()).rfind(inUseText(dir.tablePath()), 0), 0u) << e.what();
    }
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not to be touched");
}

// Passwd.db.lock beside the table is looked at, never made, changed or removed: held by a
// running program (an earlier version, or this one without a runtime folder) it keeps this
// one away; carried in by a sync tool, held by no one here, it is left as it is.
TEST(InUseFileTest, AFileBesideTheTableKeepsThisOneAwayOnlyWhileAProgramHoldsIt) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> place;
        bool held;
    } cases[] = {
        {"held", [](const std::string& p) { std::ofstream(p) << "4242\nVantry\nold\n"; }, true},
        {"held by no one",
         [](const std::string& p) { std::ofstream(p) << "4242\nVantry\nthe-laptop\n"; }, false},
        {"a link", [](const std::string& p) { fs::create_symlink(p + ".target", p); }, false},
        {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableDir dir;
        const std::string beside = InUseFile::besideTable(dir.tablePath());
        ASSERT_NE(InUseFile::pathOf(dir.tablePath()), beside);
        c.place(beside);
        const auto before = fs::symlink_status(beside).type();
        int holder = -1;
        if (c.held) {
            holder = ::open(beside.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        if (c.held) {
            EXPECT_THROW(InUseFile::take(dir.tablePath()), TableInUse);
            EXPECT_FALSE(fs::exists(InUseFile::pathOf(dir.tablePath())));
            ::close(holder);
        }
        {
            const auto held = InUseFile::take(dir.tablePath());
            EXPECT_TRUE(fs::exists(InUseFile::pathOf(dir.tablePath())));
        }
        EXPECT_EQ(fs::symlink_status(beside).type(), before);
        if (before == fs::file_type::regular) {
            EXPECT_EQ(linesOf(beside).size(), 3u);
        }
    }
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

// Read-only media are tried with the runtime folder and without one (the in-use file then
// beside the table, where it cannot be made).
struct Place {
    const char* name;
    bool runtimeFolder;
};
const Place kPlaces[] = {{"runtime folder", true}, {"no runtime folder", false}};

}  // namespace

// A table on a medium this program cannot write opens to be read, leaving the folder as it
// is; an in-use file left there by a program that can write still keeps it away.
TEST(InUseFileTest, AReadOnlyFolderOpensItsTableToReadAndHonoursAHolderFoundThere) {
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.name);
        TableDir dir;
        SmallDisk disk(dir.dir() + "disk", 1 << 20);
        if (!disk.mounted()) GTEST_SKIP() << disk.why();
        std::optional<ScopedVariable> runtime;
        if (!place.runtimeFolder) runtime.emplace("XDG_RUNTIME_DIR", std::nullopt);
        const std::string path = disk.dir() + "Passwd.db";
        dir.createTableAt(path, {named("a")});
        dir.tableAt(path).release();
        // Left there by a program that could write here.
        std::ofstream(InUseFile::besideTable(path)) << "4242\nVantry\nother\n";
        ASSERT_TRUE(disk.makeReadOnly()) << "remounting read-only is not permitted here";
        // That program still runs and holds it.
        const int holder = ::open(InUseFile::besideTable(path).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

        OpenTable table(path);
        EXPECT_THROW(table.unlock(TableDir::kPassword), TableInUse);
        EXPECT_FALSE(table.isOpen());
        ::close(holder);  // it ends; its file cannot be removed and stays

        table.unlock(TableDir::kPassword);
        ASSERT_TRUE(table.isOpen());
        EXPECT_TRUE(table.table()->readOnly());
        const std::vector<std::string> entries{"Passwd.db", "Passwd.db.lock"};
        EXPECT_EQ(folderEntries(disk.dir()), entries);
        table.release();
        EXPECT_EQ(folderEntries(disk.dir()), entries);
    }
}

TEST(InUseFileTest, AReadOnlyFolderWithoutAnInUseFileOpensItsTableAndMakesNone) {
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.name);
        TableDir dir;
        SmallDisk disk(dir.dir() + "disk", 1 << 20);
        if (!disk.mounted()) GTEST_SKIP() << disk.why();
        std::optional<ScopedVariable> runtime;
        if (!place.runtimeFolder) runtime.emplace("XDG_RUNTIME_DIR", std::nullopt);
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
}
