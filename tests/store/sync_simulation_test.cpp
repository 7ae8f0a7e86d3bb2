// Two machines with the store open on each, and a sync tool between their folders that
// copies a changed file across, or keeps both as a conflict copy when both changed: after
// a thousand random writes and a last sync, both tables hold the latest write of every
// account.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>

#include "store/AccountHistory.h"
#include "store/TableFile.h"
#include "support/TableFixture.h"
#include "support/UserIdsByName.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = TableDir::kPassword;

std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

void write(TableFile& t, const std::string& sql) {
    t.writeTransaction([&] {
        if (sqlite3_exec(t.handle(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(t.handle()));
    });
}

// One machine: its folder, its open table, what it last handed to or took from the tool.
struct Machine {
    fs::path folder;
    std::shared_ptr<TableFile> table;
    fs::file_time_type synced;
    std::string path() const { return (folder / "Passwd.db").string(); }
    bool changedSinceSync() const { return fs::last_write_time(path()) != synced; }
};

class SyncTool {
  public:
    SyncTool(Machine& a, Machine& b) : a_(a), b_(b) {}

    // Copies a file changed on one side to the other; when both changed, keeps the newer
    // and leaves the other beside it on both sides as a conflict copy.
    void run() {
        const bool aChanged = a_.changedSinceSync(), bChanged = b_.changedSinceSync();
        if (aChanged && bChanged) {
            ++conflicts_;
            const std::string name = "Passwd.sync-conflict-20261215-1015" +
                                     std::to_string(10 + conflicts_ % 50) + "-ABCDEF" +
                                     std::to_string(conflicts_ % 10) + ".db";
            Machine& newer =
                fs::last_write_time(a_.path()) >= fs::last_write_time(b_.path()) ? a_ : b_;
            Machine& older = &newer == &a_ ? b_ : a_;
            for (Machine* m : {&a_, &b_}) fs::copy_file(older.path(), m->folder / name);
            carry(newer, older);
        } else if (aChanged) {
            carry(a_, b_);
        } else if (bChanged) {
            carry(b_, a_);
        }
    }
    int conflicts() const { return conflicts_; }

  private:
    static void carry(Machine& from, Machine& to) {
        const fs::path temp = to.folder / ".syncing.tmp";
        fs::copy_file(from.path(), temp, fs::copy_options::overwrite_existing);
        fs::rename(temp, to.path());
        from.synced = fs::last_write_time(from.path());
        to.synced = fs::last_write_time(to.path());
    }
    Machine& a_;
    Machine& b_;
    int conflicts_ = 0;
};

// What the program does with conflict copies in its folder: merge each, then put it away.
void mergeConflictCopies(Machine& m) {
    for (const auto& entry : fs::directory_iterator(m.folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Passwd.sync-conflict-", 0) != 0) continue;
        m.table->mergeCopy(entry.path().string());
        fs::remove(entry.path());
    }
}

TEST(SyncSimulation, AThousandRandomRoundsLoseNoLatestWrite) {
    const fs::path root = fs::temp_directory_path() / ("vantry-sync-" + std::to_string(::getpid()));
    fs::remove_all(root);
    Machine a{root / "a", nullptr, {}}, b{root / "b", nullptr, {}};
    fs::create_directories(a.folder);
    fs::create_directories(b.folder);
    std::int64_t now = 1'000'000;
    accounthistory::setClock([&now] { return now; });
    TableFile::createEncrypted(a.path(), kPassword, KdfParams::cheapest());
    fs::copy_file(a.path(), b.path());
    a.synced = fs::last_write_time(a.path());
    b.synced = fs::last_write_time(b.path());
    a.table = TableFile::unlock(a.path(), kPassword);
    b.table = TableFile::unlock(b.path(), kPassword);
    SyncTool tool(a, b);

    // The latest write of every account name: its user id, or none once deleted.
    std::map<std::string, std::optional<std::string>> latest;
    std::mt19937 rng(20261215);
    for (int round = 0; round < 1000; ++round) {
        ++now;
        Machine& m = rng() % 2 ? a : b;
        const auto rows = userIdsByName(*m.table);
        const int what = rows.empty() ? 0 : static_cast<int>(rng() % 3);
        if (what == 0) {
            const std::string name = "account " + std::to_string(round);
            write(*m.table, "INSERT INTO Passwd (ソフトウェア名, ユーザーID) VALUES (" +
                                quote(name) + ", 'v0')");
            latest[name] = "v0";
        } else {
            auto it = rows.begin();
            std::advance(it, rng() % rows.size());
            const std::string name = it->first;
            if (what == 1) {
                const std::string user = "v" + std::to_string(round);
                write(*m.table, "UPDATE Passwd SET ユーザーID = " + quote(user) +
                                    " WHERE ソフトウェア名 = " + quote(name));
                latest[name] = user;
            } else {
                write(*m.table, "DELETE FROM Passwd WHERE ソフトウェア名 = " + quote(name));
                latest[name] = std::nullopt;
            }
        }
        // The tool runs now and then, and an idle program looks at its file.
        if (rng() % 3 == 0) tool.run();
        for (Machine* other : {&a, &b}) {
            if (rng() % 4 == 0) other->table->mergeChangesOnDisk();
            if (rng() % 4 == 0) mergeConflictCopies(*other);
        }
    }
    // Quiet at last: everything carried, merged and carried again.
    for (int settle = 0; settle < 4; ++settle) {
        tool.run();
        for (Machine* m : {&a, &b}) {
            mergeConflictCopies(*m);
            m->table->mergeChangesOnDisk();
        }
    }
    std::map<std::string, std::string> expected;
    for (const auto& [name, user] : latest)
        if (user) expected[name] = *user;
    EXPECT_EQ(userIdsByName(*a.table), expected);
    EXPECT_EQ(userIdsByName(*b.table), expected);
    EXPECT_GT(tool.conflicts(), 0);
    a.table.reset();
    b.table.reset();
    accounthistory::setClock({});
    fs::remove_all(root);
}

}  // namespace
