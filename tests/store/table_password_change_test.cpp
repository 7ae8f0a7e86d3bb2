// Changing the master password under a key derived beforehand: the new key is the only
// one that opens the file from then on, the file is raised to the program's cost, and a
// save that fails or is killed halfway never leaves a file that neither password opens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "container/ContainerFormat.h"
#include "container/ContainerKey.h"
#include "container/TableFileError.h"
#include "store/TableFile.h"
#include "support/FolderEntries.h"
#include "support/SmallDisk.h"
#include "support/TableFixture.h"

namespace {

const std::string kOld = TableDir::kPassword;
const std::string kNew = "新しい合言葉 2026";

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

container::Header headerOf(const std::string& path) {
    const std::string bytes = bytesOf(path);
    container::Header header;
    EXPECT_EQ(container::decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                header),
              container::ParseResult::Ok);
    return header;
}

// A child process, killed and waited for when the test leaves it early.
struct ChildProcess {
    pid_t pid = -1;
    ~ChildProcess() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

bool opensWith(const std::string& path, const std::string& password) {
    try {
        TableDir::rowsAt(path, password);
        return true;
    } catch (const WrongPassword&) {
        return false;
    }
}

TEST(PasswordChange, TheNewKeyIsTheOnlyOneThatOpensTheFileFromThenOn) {
    TableDir dir;
    const std::vector<Account> rows = {named("kept"), {"銀行", "u", "秘密", "", "", ""}};
    dir.createTable(rows);
    auto table = dir.table().table();
    table->changePassword(ContainerKey::fresh(kNew, TableDir::cheap()));
    EXPECT_EQ(TableDir::rowsAt(dir.tablePath(), kNew), rows);
    EXPECT_FALSE(opensWith(dir.tablePath(), kOld));

    // The key a dialog derives from the table's public parts tells the passwords apart.
    const auto derived = [&](const std::string& password) {
        return ContainerKey::derive(password, table->kdfParams(), table->salt(), table->kdf());
    };
    EXPECT_TRUE(table->keyIs(derived(kNew)));
    EXPECT_FALSE(table->keyIs(derived(kOld)));

    // Later writes are saved under the new key too.
    dir.change([](sqlite3* db) {
        sqlite3_exec(db, "INSERT INTO Passwd (ソフトウェア名) VALUES ('later')", nullptr, nullptr,
                     nullptr);
    });
    EXPECT_EQ(namesOf(TableDir::rowsAt(dir.tablePath(), kNew)),
              (std::vector<std::string>{"kept", "later", "銀行"}));
    EXPECT_FALSE(opensWith(dir.tablePath(), kOld));

    // Unlocking the file again, as the lock view does, takes only the new one.
    dir.table().close();
    EXPECT_THROW(dir.table().unlock(kOld), WrongPassword);
    dir.table().unlock(kNew);
    EXPECT_TRUE(dir.table().isOpen());
}

// A file made at a lower cost (the tables here use the cheapest) is raised to the
// program's own with the change, under a salt of its own.
TEST(PasswordChange, TheFileIsRaisedToTheProgramsCostUnderANewSalt) {
    TableDir dir;
    dir.createTable({named("kept")});
    const container::Header before = headerOf(dir.tablePath());
    ASSERT_NE(before.params, KdfParams::programDefault());

    auto table = dir.table().table();
    table->changePassword(kNew);

    const container::Header after = headerOf(dir.tablePath());
    EXPECT_EQ(after.params, KdfParams::programDefault());
    EXPECT_NE(after.salt, before.salt);
    EXPECT_EQ(after.kdf, container::kKdfArgon2id13Nfc);
    // The key in memory is the one the file records.
    EXPECT_EQ(table->kdfParams(), KdfParams::programDefault());
    EXPECT_EQ(table->salt(), after.salt);
}

// The save fails at different steps: writing the new file, or making it at all.
TEST(PasswordChange, AFailedSaveKeepsTheOldPasswordInTheFileAndInMemory) {
    const struct {
        const char* name;
        std::function<bool(SmallDisk&)> makeItFail;
    } causes[] = {
        {"a full disk",
         [](SmallDisk& disk) {
             std::ofstream filler(disk.dir() + "filler", std::ios::binary);
             const std::string block(64 * 1024, 'x');
             while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
                 filler.flush();
             return true;
         }},
        {"a medium made read-only after the unlock",
         [](SmallDisk& disk) { return disk.makeReadOnly(); }},
    };
    for (const auto& cause : causes) {
        SCOPED_TRACE(cause.name);
        TableDir dir;
        SmallDisk disk(dir.dir() + "disk", 1 << 20);
        if (!disk.mounted()) GTEST_SKIP() << disk.why();
        const std::string path = disk.dir() + "Passwd.db";
        dir.createTableAt(path, {named("kept")});
        // Held without its in-use file, which, open to write, would keep the medium writable.
        dir.tableAt(path).release();
        auto table = TableFile::unlock(path, kOld);
        ASSERT_TRUE(cause.makeItFail(disk));
        const std::string before = bytesOf(path);
        const std::vector<std::string> entries = folderEntries(disk.dir());

        EXPECT_THROW(table->changePassword(ContainerKey::fresh(kNew, TableDir::cheap())),
                     TableFileSaveFailed);
        EXPECT_EQ(bytesOf(path), before);
        EXPECT_EQ(folderEntries(disk.dir()), entries);
        EXPECT_EQ(TableDir::rowsAt(path, kOld), std::vector<Account>{named("kept")});
        EXPECT_FALSE(opensWith(path, kNew));
        EXPECT_TRUE(table->passwordFits(kOld));
        EXPECT_FALSE(table->passwordFits(kNew));
    }
}

// Where a kill can land, the file on disk is the one last saved or the new one whole:
// a child changes the password over and over, saying after each change which password it
// saved, and is killed at moments spread over a change or two. The file must then open
// with the last password it said or the one it was saving, and hold the rows.
TEST(PasswordChange, AKillDuringTheSaveLeavesTheOldOrTheNewPasswordWorking) {
    TableDir dir;
    const std::vector<Account> rows = {named("kept"), {"銀行", "u", "秘密", "", "", ""}};
    dir.createTable(rows);
    dir.table().release();
    const std::string path = dir.tablePath();
    const auto passwordNumber = [](long n) {
        return n == 0 ? kOld : "合言葉 " + std::to_string(n);
    };
    // The last password the file had when the previous round ended.
    long start = 0;
    std::chrono::nanoseconds change{0};
    constexpr int kRounds = 16;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int reports[2];
        ASSERT_EQ(::pipe(reports), 0);
        ChildProcess child{::fork()};
        ASSERT_GE(child.pid, 0);
        if (child.pid == 0) {
            ::close(reports[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            try {
                auto table = TableFile::unlock(path, passwordNumber(start));
                for (long n = start + 1;; ++n) {
                    table->changePassword(
                        ContainerKey::fresh(passwordNumber(n), TableDir::cheap()));
                    if (::write(reports[1], &n, sizeof n) != sizeof n) ::_exit(2);
                }
            } catch (...) {
                ::_exit(1);
            }
        }
        ::close(reports[1]);
        // Killed only once it is changing: after its first change is said. The first
        // round also times a change, to spread the moments over one.
        long said = start;
        const auto readReport = [&] {
            return ::read(reports[0], &said, sizeof said) == sizeof said;
        };
        const auto first = std::chrono::steady_clock::now();
        ASSERT_TRUE(readReport());
        if (round == 0) {
            ASSERT_TRUE(readReport() && readReport());
            change = (std::chrono::steady_clock::now() - first) / 2;
        }
        std::this_thread::sleep_for(change * (round % 8) / 4);
        const pid_t pid = std::exchange(child.pid, -1);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
        while (readReport()) {
        }
        ::close(reports[0]);

        const bool last = opensWith(path, passwordNumber(said));
        const bool next = !last && opensWith(path, passwordNumber(said + 1));
        ASSERT_TRUE(last || next) << "opens with neither " << said << " nor " << said + 1;
        EXPECT_EQ(TableDir::rowsAt(path, passwordNumber(last ? said : said + 1)), rows);
        start = last ? said : said + 1;
    }
}

}  // namespace
