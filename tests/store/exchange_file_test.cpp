// The exchange file on disk: replaced whole or not at all, with the permissions a list
// of passwords needs, and read in pieces.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "exchange/ByteSource.h"
#include "exchange/ExchangeError.h"
#include "exchange/ExchangeFile.h"
#include "support/FileGrowthLimit.h"
#include "support/FolderEntries.h"
#include "support/SmallDisk.h"
#include "support/TableFixture.h"

namespace {

class ExchangeFile : public testing::Test {
  protected:
    std::string path(const char* name) const { return temp.dir() + name; }
    static std::string contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return "<missing>";
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static unsigned mode(const std::string& file) {
        struct stat info {};
        stat(file.c_str(), &info);
        return info.st_mode & 0777;
    }
    std::vector<std::string> entries(const std::string& folder = {}) const {
        return folderEntries(folder.empty() ? temp.dir() : folder);
    }
    template <class Fn>
    static std::string errorOf(Fn fn) {
        try {
            fn();
        } catch (const ExchangeError& e) {
            return e.what();
        }
        return {};
    }
    TableDir temp;
};

TEST_F(ExchangeFile, ReplacesAnExistingFileWhole) {
    const std::string target = path("list.txt");
    exchangefile::writeReplacing(target, "old text that is longer\r\n");
    exchangefile::writeReplacing(target, "new\r\n");
    EXPECT_EQ(contents(target), "new\r\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"list.txt"});
}

// The list holds passwords: a replaced file that others could read becomes the owner's too.
TEST_F(ExchangeFile, ANewOrReplacedFileIsForItsOwnerOnly) {
    const mode_t before = umask(0);
    const std::string fresh = path("fresh.txt");
    exchangefile::writeReplacing(fresh, "x");
    EXPECT_EQ(mode(fresh), 0600u);

    const std::string shared = path("shared.txt");
    exchangefile::writeReplacing(shared, "x");
    chmod(shared.c_str(), 0644);
    exchangefile::writeReplacing(shared, "y");
    EXPECT_EQ(mode(shared), 0600u);
    EXPECT_EQ(contents(shared), "y");
    umask(before);
}

// Where the file cannot be made or put in place, the message names it; nothing there
// changes and no new file is left beside it. A FIFO is refused at once, not opened.
TEST_F(ExchangeFile, AFileThatCannotBeMadeIsNamed) {
    exchangefile::writeReplacing(path("plain"), "x");
    std::filesystem::create_directory(path("folder"));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    const auto names = entries();
    for (const std::string& target : {path("plain") + "/list.txt", path("missing") + "/list.txt",
                                      path("folder"), path("fifo")}) {
        SCOPED_TRACE(target);
        alarm(20);  // a write that opened the FIFO would block: end the program instead
        EXPECT_EQ(errorOf([&] { exchangefile::writeReplacing(target, "data"); }),
                  "ﾌｧｲﾙ " + target + " を作成できません");
        alarm(0);
        EXPECT_EQ(entries(), names);
    }
    EXPECT_EQ(contents(path("plain")), "x");
    EXPECT_TRUE(std::filesystem::is_directory(path("folder")));
    EXPECT_TRUE(std::filesystem::is_empty(path("folder")));
    EXPECT_EQ(std::filesystem::symlink_status(path("fifo")).type(),
              std::filesystem::file_type::fifo);
}

// The disk fills up part-way: the file that was there stays as it was, and no
// half-written file is left beside it.
TEST_F(ExchangeFile, AFailedWriteKeepsTheOldFile) {
    const std::string target = path("list.txt");
    exchangefile::writeReplacing(target, "the old list\r\n");
    std::string error;
    {
        FileGrowthLimit disk(4096);
        error = errorOf([&] { exchangefile::writeReplacing(target, std::string(100000, 'x')); });
    }
    EXPECT_EQ(error, "ｽﾄﾘｰﾑへの書き込みｴﾗｰ");
    EXPECT_EQ(contents(target), "the old list\r\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"list.txt"});
}

// The same on a disk that is really full: a small tmpfs.
TEST_F(ExchangeFile, AFullDiskKeepsTheOldFile) {
    const SmallDisk disk(path("disk"), 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string target = disk.dir() + "list.txt";
    exchangefile::writeReplacing(target, "the old list\r\n");
    EXPECT_EQ(errorOf([&] { exchangefile::writeReplacing(target, std::string(100000, 'x')); }),
              "ｽﾄﾘｰﾑへの書き込みｴﾗｰ");
    EXPECT_EQ(contents(target), "the old list\r\n");
    EXPECT_EQ(mode(target), 0600u);
    EXPECT_EQ(entries(disk.dir()), std::vector<std::string>{"list.txt"});
}

TEST_F(ExchangeFile, ReadingAFileThatIsNotThere) {
    for (const std::string& p : {path("none.txt"), temp.dir()})
        EXPECT_EQ(errorOf([&] { exchangefile::readWhole(p); }), "ﾌｧｲﾙ " + p + " は開けません");
}

TEST_F(ExchangeFile, ASourceReadsAFileInPiecesAndRewinds) {
    const std::string bytes(300000, 'q');
    exchangefile::writeReplacing(path("big"), bytes + "end");
    ByteSource source = ByteSource::ofFile(path("big"));
    EXPECT_EQ(source.size(), bytes.size() + 3);
    std::string got;
    char buffer[4096];
    while (const size_t n = source.read(buffer, sizeof buffer)) got.append(buffer, n);
    EXPECT_EQ(got, bytes + "end");
    EXPECT_EQ(source.position(), got.size());
    source.rewind();
    EXPECT_EQ(source.read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "qqq");
}

}  // namespace
