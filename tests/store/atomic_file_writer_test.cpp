// The one file writer: a file is replaced whole or not at all, never through anything
// placed at its name or beside it, with exactly the permissions asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>

#include "files/AtomicFileWriter.h"
#include "files/FileWriteError.h"
#include "support/FileGrowthLimit.h"
#include "support/FolderEntries.h"
#include "support/SmallDisk.h"
#include "support/TableFixture.h"

namespace {

using Step = FileWriteError::Step;
using Sink = AtomicFileWriter::Sink;

// A file that cannot be opened gives "<missing>", so a missing file and an empty one compare as
// different.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary that closes at the end of its statement, so the bytes are in the file
// before chmod runs. chmod then sets the mode exactly, which creation alone would not: the umask
// would narrow it, and the set-user-ID and set-group-ID bits in 06755 have to be set explicitly.
void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    // One above the largest value the mask below can yield, so a missing file never equals an
    // expected mode.
    if (::lstat(path.c_str(), &st) != 0) return 07777 + 1;
    return st.st_mode & 07777;
}

// What is at path, in enough detail to see that nothing there was touched: its kind, a
// file's inode, mode and bytes, a link's destination.
std::string whatIsAt(const std::string& path) {
    struct stat st {};
    // lstat describes a link itself. With stat, a link to a file would read as that file and a
    // dangling link as nothing.
    if (::lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISLNK(st.st_mode)) return "link to " + std::filesystem::read_symlink(path).string();
    if (S_ISDIR(st.st_mode)) {
        // Only the number of entries is recorded, so a change inside one of them goes unnoticed
        // here.
        const auto n = std::distance(std::filesystem::directory_iterator(path), {});
        return "folder of " + std::to_string(n) + " entries";
    }
    // Pipes and sockets have to return before the last line, which opens the path: opening a FIFO
    // for reading waits for a writer.
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISSOCK(st.st_mode)) return "socket";
    // The inode tells a file that was left alone from a new one with equal bytes and mode. The
    // mode is printed in decimal, so 0644 appears as 420.
    return "file " + std::to_string(st.st_ino) + " mode " + std::to_string(st.st_mode & 07777) +
           ": " + contents(path);
}

void makeFifo(const std::string& path) {
    // A failed ASSERT returns from this helper only, not from the test that called it.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
}

void makeSocket(const std::string& path) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because the copy below takes size() + 1 bytes to include the terminating
    // null.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // bind is what creates the socket's entry in the folder, and the entry outlives the close
    // below. EXPECT rather than ASSERT lets a failure still reach that close.
    EXPECT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(s);
}

// A write that would block on a FIFO ends the test program instead of hanging it.
class Deadline {
  public:
    // SIGALRM is not handled here, so after 20 seconds its default action ends the process. A
    // process has one alarm: a second Deadline inside the life of the first would reset it and
    // then cancel it.
    Deadline() { ::alarm(20); }
    ~Deadline() { ::alarm(0); }
    // A copy's destructor would cancel the alarm while the original still relied on it.
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
};

// Googletest builds a fresh fixture for each test, so tests do not share a folder. The cases
// looped over inside one test do, which is why the loops clear or rewrite their files first.
class AtomicFileWriterTest : public testing::Test {
  protected:
    // The name is appended with no separator, so the folder's path has to end in one.
    std::string path(const std::string& name) const { return temp.dir() + name; }
    std::vector<std::string> entries(const std::string& folder = {}) const {
        return folderEntries(folder.empty() ? temp.dir() : folder);
    }
    // The FileWriteError of fn; fails the test when fn throws none.
    static std::optional<FileWriteError> errorOf(const std::function<void()>& fn) {
        // An exception of another type is not caught and reaches googletest. When nothing is
        // thrown the failure is recorded but the test runs on, so callers assert that the result
        // holds a value before they read it.
        try {
            fn();
        } catch (const FileWriteError& e) {
            return e;
        }
        ADD_FAILURE() << "no FileWriteError";
        return std::nullopt;
    }

    TableDir temp;
};

TEST_F(AtomicFileWriterTest, ANewFileGetsExactlyTheModeAskedForWhateverTheUmask) {
    const struct {
        mode_t mode;
        // These masks would spoil a mode that was only passed to open: 0600 under 0277 would come
        // out as 0400, and 0644 under 077 as 0600. With umask 0 nothing is masked, so excess bits
        // would show.
        mode_t umask;
    } cases[] = {{0600, 022}, {0600, 0277}, {0644, 077}, {0640, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " under umask " + std::to_string(c.umask));
        const std::string target = path("new.txt");
        // Without this, each later case would replace the file of the case before instead of
        // creating one.
        std::filesystem::remove(target);
        // The umask belongs to the whole process, so the old value is put back right after the
        // write, before the checks and the next case.
        const mode_t before = ::umask(c.umask);
        AtomicFileWriter(target, c.mode).replace("data");
        ::umask(before);
        EXPECT_EQ(contents(target), "data");
        EXPECT_EQ(modeOf(target), c.mode);
        EXPECT_EQ(entries(), std::vector<std::string>{"new.txt"});
    }
}

TEST_F(AtomicFileWriterTest, AReplacedFileTakesTheModeAskedForUnlessItKeepsItsOwn) {
    const struct {
        const char* name;
        std::optional<mode_t> before;  // none: no file yet
        // With keep set, the asked mode is only the fallback for when no file exists. Keeping
        // carries over the permission bits alone: 06755 becomes 0755, without the set-user-ID and
        // set-group-ID bits.
        bool keep;
        mode_t asked;
        mode_t after;
    } cases[] = {
        {"world-readable file narrowed", 0644, false, 0600, 0600},
        {"group-readable file narrowed", 0640, false, 0600, 0600},
        {"own mode kept", 0640, true, 0600, 0640},
        {"no special bits kept", 06755, true, 0600, 0755},
        {"a new file when keeping", std::nullopt, true, 0600, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = path("list.txt");
        std::filesystem::remove(target);
        // The old text is longer than the new on purpose. Writing "new" over it in place without
        // truncating would leave "new bytes that are longer".
        if (c.before) writeFile(target, "old bytes that are longer", *c.before);
        AtomicFileWriter writer(target, c.asked);
        // The choice to keep the mode is made on the writer before replace, which is when it takes
        // effect.
        if (c.keep) writer.keepExistingMode();
        writer.replace("new");
        EXPECT_EQ(contents(target), "new");
        EXPECT_EQ(modeOf(target), c.after);
        EXPECT_EQ(entries(), std::vector<std::string>{"list.txt"});
    }
}

// The table keeps the file it saved open to read the table back: those bytes stay, even
// once the name leads to a later file.
TEST_F(AtomicFileWriterTest, TheFileWrittenInPiecesComesBackOpenAndKeepsItsBytes) {
    const std::string target = path("table");
    std::string expected;
    FileDescriptor first = AtomicFileWriter(target, 0600).replaceKeepingOpen([&](const Sink& sink) {
        for (int i = 0; i < 300; ++i) {
            // Lengths run from 0 to just under 5000 and wrap: piece 0 is empty, piece 135 has 4995
            // bytes and piece 136 has 32. So the sink meets an empty piece as well as small and
            // large ones.
            const std::string piece(static_cast<std::size_t>(i * 37 % 5000), char('a' + i % 26));
            // Collected as the producer runs, so a writer that called the producer twice would
            // also double what is expected here.
            expected += piece;
            sink(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
        }
    });
    ASSERT_TRUE(first);
    EXPECT_EQ(contents(target), expected);
    // This second write gives the name to another file, while the descriptor from the first still
    // refers to the earlier one.
    AtomicFileWriter(target, 0600).replace("the next save");
    EXPECT_EQ(contents(target), "the next save");

    // One byte more than expected, so a file that is too long shows up as a larger count from
    // pread.
    std::string readBack(expected.size() + 1, '\0');
    // pread takes its own offset, so it does not matter where writing left the descriptor's
    // position. It does need the descriptor to be open for reading.
    EXPECT_EQ(::pread(first.get(), readBack.data(), readBack.size(), 0),
              static_cast<ssize_t>(expected.size()));
    readBack.pop_back();
    EXPECT_EQ(readBack, expected);
    EXPECT_EQ(entries(), std::vector<std::string>{"table"});
}

TEST_F(AtomicFileWriterTest, WhatIsNoFileAtTheTargetIsRefusedAtOnceAndLeftAsItWas) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        // 0 stands for a refusal with no errno behind it: the target's kind alone rules it out.
        int error;
        const char* reason;
    } cases[] = {
        {"a folder",
         [](const std::string& p) {
             std::filesystem::create_directory(p);
             writeFile(p + "/inside", "kept");
         },
         EISDIR, "同じ名前のフォルダーがあります"},
        {"a FIFO", makeFifo, 0, "同じ名前で、ファイルではないもの (FIFO など) があります"},
        {"a socket", makeSocket, 0, "同じ名前で、ファイルではないもの (FIFO など) があります"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = path("target");
        // remove_all, because the folder case leaves a folder with a file in it, which remove
        // would not delete.
        std::filesystem::remove_all(target);
        c.make(target);
        const std::string before = whatIsAt(target);
        const auto names = entries();
        bool produced = false;
        // Opening a FIFO for writing blocks while nobody reads it. The deadline lasts to the end
        // of the round, so it covers the checks too.
        const Deadline deadline;
        const auto error = errorOf([&] {
            AtomicFileWriter(target, 0600).replaceKeepingOpen([&](const Sink& sink) {
                produced = true;
                sink(reinterpret_cast<const unsigned char*>("x"), 1);
            });
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->path(), target);
        EXPECT_EQ(error->step(), Step::CheckTarget);
        EXPECT_EQ(error->error(), c.error);
        EXPECT_EQ(error->reason(), c.reason);
        // The refusal has to come before the producer is called, so no content is made for a
        // target that cannot be replaced.
        EXPECT_FALSE(produced);
        EXPECT_EQ(whatIsAt(target), before);
        EXPECT_EQ(entries(), names);
    }
}

// A link at the target is replaced by the new file: whatever it leads to keeps its bytes,
// and a symbolic link lends the new file neither its destination's mode nor its kind.
TEST_F(AtomicFileWriterTest, ALinkAtTheTargetIsReplacedAndNeverWrittenThrough) {
    const auto aFile = [](const std::string& v) { writeFile(v, "the victim's bytes", 0644); };
    const auto aFolder = [](const std::string& v) { std::filesystem::create_directory(v); };
    const auto nothing = [](const std::string&) {};
    // The cases pass the target first, while the filesystem calls take what is linked to first and
    // the new link second, hence the swap in both helpers.
    const auto symlink = [](const std::string& t, const std::string& v) {
        std::filesystem::create_symlink(v, t);
    };
    const auto hardLink = [](const std::string& t, const std::string& v) {
        std::filesystem::create_hard_link(v, t);
    };
    const struct {
        const char* name;
        std::function<void(const std::string& victim)> makeVictim;
        std::function<void(const std::string& target, const std::string& victim)> link;
        bool keepMode;
    } cases[] = {
        {"a symbolic link to a file", aFile, symlink, false},
        {"a symbolic link to a file, keeping the mode", aFile, symlink, true},
        {"a symbolic link to a folder", aFolder, symlink, false},
        {"a symbolic link to nothing", nothing, symlink, false},
        {"a hard link", aFile, hardLink, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = path("target");
        const std::string victim = path("victim");
        // remove deletes a symbolic link itself, not its destination, so the victim needs a
        // removal of its own.
        std::filesystem::remove(target);
        std::filesystem::remove(victim);
        c.makeVictim(victim);
        c.link(target, victim);
        const std::string victimBefore = whatIsAt(victim);
        const auto names = entries();
        AtomicFileWriter writer(target, 0600);
        // The victim has mode 0644 and the writer asks for 0600. Keeping the mode must still end
        // in 0600, since the link at the target is not a file whose mode could be kept.
        if (c.keepMode) writer.keepExistingMode();
        writer.replace("new bytes");
        // For the hard link, victim and target were one inode before the write. An unchanged
        // victim therefore shows that the target's name now leads to a different file.
        EXPECT_EQ(whatIsAt(victim), victimBefore);
        // symlink_status does not follow links, so a link to a regular file would not pass.
        EXPECT_EQ(std::filesystem::symlink_status(target).type(),
                  std::filesystem::file_type::regular);
        EXPECT_EQ(contents(target), "new bytes");
        EXPECT_EQ(modeOf(target), 0600u);
        EXPECT_EQ(entries(), names);
    }
}

// Earlier versions wrote through the fixed name <target>.new. Whatever lies there now is
// no concern of a write: it is neither opened, followed nor removed.
TEST_F(AtomicFileWriterTest, WhatLiesAtTheOldFixedScratchNameIsLeftAlone) {
    const std::string target = path("Passwd.db");
    const std::string old = target + ".new";
    const std::string victim = path("victim");
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"a file left by a crash", [&] { writeFile(old, "half a table", 0600); }},
        {"a symbolic link", [&] { std::filesystem::create_symlink(victim, old); }},
        {"a hard link", [&] { std::filesystem::create_hard_link(victim, old); }},
        {"a FIFO", [&] { makeFifo(old); }},
        {"a folder", [&] { std::filesystem::create_directory(old); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before the victim is rewritten, so the links of the previous case are gone. The
        // folder case leaves an empty folder, which remove can delete.
        std::filesystem::remove(old);
        writeFile(victim, "the victim's bytes", 0644);
        writeFile(target, "the old table", 0600);
        // Runs after the victim is written, because a hard link can only be made to a file that
        // exists.
        c.make();
        const std::string oldBefore = whatIsAt(old);
        const std::string victimBefore = whatIsAt(victim);
        const auto names = entries();
        {
            const Deadline deadline;
            AtomicFileWriter(target, 0600).replaceKeepingOpen([](const Sink& sink) {
                // 13 is the length of "the new table" without its terminating null.
                sink(reinterpret_cast<const unsigned char*>("the new table"), 13);
            });
        }
        EXPECT_EQ(contents(target), "the new table");
        EXPECT_EQ(whatIsAt(old), oldBefore);
        EXPECT_EQ(whatIsAt(victim), victimBefore);
        EXPECT_EQ(entries(), names);
    }
}

// A type of its own lets the test tell that the producer's exception arrived as thrown, not turned
// into a FileWriteError.
struct ProducerFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Large enough to exceed both the 4096-byte file limit and the 64 KiB disk used below.
const std::string kMany(100000, 'x');

void handOutMany(const Sink& sink) {
    // Steps of 1000 make 100 pieces. The size has to stay a multiple of 1000, or the last piece
    // would read past the end.
    for (std::size_t at = 0; at < kMany.size(); at += 1000)
        sink(reinterpret_cast<const unsigned char*>(kMany.data()) + at, 1000);
}

TEST_F(AtomicFileWriterTest, AFailedWriteLeavesTheTargetAsItWasAndNoNewFile) {
    const struct {
        const char* name;
        std::string target;
        std::function<void(const Sink&)> produce;
        std::optional<rlim_t> sizeLimit;
        std::optional<Step> step;  // none: the producer's own exception passes
        int error;
    } cases[] = {
        {"the producer throws after some bytes", "list.txt",
         [](const Sink& sink) {
             sink(reinterpret_cast<const unsigned char*>(kMany.data()), 5000);
             throw ProducerFailure("no more");
         },
         std::nullopt, std::nullopt, 0},
        {"the file size limit", "list.txt", handOutMany, 4096, Step::Write, EFBIG},
        {"the producer swallows the sink's error", "list.txt",
         [](const Sink& sink) {
             // The producer returns normally although a write failed. The writer has to remember
             // that failure and still throw, or a cut-off file would replace the target.
             try {
                 handOutMany(sink);
             } catch (const FileWriteError&) {
             }
         },
         4096, Step::Write, EFBIG},
        {"no folder for the new file", "gone/list.txt", handOutMany, std::nullopt, Step::Create,
         ENOENT},
        {"a plain file as the folder", "list.txt/inner", handOutMany, std::nullopt,
         Step::CheckTarget, ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path("list.txt"), "the old list\r\n", 0600);
        const std::string target = path(c.target);
        const std::string before = whatIsAt(target);
        // In the two cases with a folder in the target's path, the target reads as "nothing"
        // before and after. Watching list.txt separately shows that the existing file was not
        // harmed either.
        const std::string listBefore = whatIsAt(path("list.txt"));
        const auto names = entries();
        std::optional<FileWriteError> error;
        std::string producerMessage;
        {
            // The limit lives only in this block, so it is gone before the checks and the next
            // case's setup write files.
            std::optional<FileGrowthLimit> limit;
            if (c.sizeLimit) limit.emplace(*c.sizeLimit);
            try {
                AtomicFileWriter(target, 0600).replaceKeepingOpen(c.produce);
            } catch (const FileWriteError& e) {
                error = e;
            } catch (const ProducerFailure& e) {
                producerMessage = e.what();
            }
        }
        // Without an expected step the producer's own exception must have come through, and no
        // FileWriteError in its place.
        if (c.step) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->path(), target);
            EXPECT_EQ(error->step(), *c.step);
            EXPECT_EQ(error->error(), c.error);
        } else {
            EXPECT_FALSE(error);
            EXPECT_EQ(producerMessage, "no more");
        }
        EXPECT_EQ(whatIsAt(target), before);
        EXPECT_EQ(whatIsAt(path("list.txt")), listBefore);
        EXPECT_EQ(entries(), names);
    }
}

TEST_F(AtomicFileWriterTest, AFullDiskLeavesTheTargetAsItWasAndNoNewFile) {
    // 65536 bytes hold the small list and a 40000-byte file, but not the 100000 bytes of
    // handOutMany.
    const SmallDisk disk(path("disk"), 64 * 1024);
    // The disk cannot be mounted everywhere, so the test is skipped with the reason instead of
    // failing.
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string target = disk.dir() + "list.txt";
    AtomicFileWriter(target, 0600).replace("the old list\r\n");
    const std::string before = whatIsAt(target);

    const auto error =
        errorOf([&] { AtomicFileWriter(target, 0600).replaceKeepingOpen(handOutMany); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->step(), Step::Write);
    EXPECT_EQ(error->error(), ENOSPC);
    EXPECT_EQ(error->reason(), "ディスクの空きが足りません");
    EXPECT_EQ(whatIsAt(target), before);
    EXPECT_EQ(entries(disk.dir()), std::vector<std::string>{"list.txt"});
    // The space the failed write took is free again.
    AtomicFileWriter(target, 0600).replace(std::string(40000, 'y'));
    // Had the failed write kept its space, 40000 bytes would not have fitted on the 64 KiB disk.
    EXPECT_EQ(contents(target), std::string(40000, 'y'));
}

}  // namespace
