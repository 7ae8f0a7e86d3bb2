// Two copies of one table changed apart and merged: nothing lost, the same result both ways.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <tuple>

#include "container/TableFileError.h"
#include "store/AccountHistory.h"
#include "store/TableFile.h"
#include "support/TableFixture.h"
#include "support/UserIdsByName.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = TableDir::kPassword;

// Every write stamps the time of a shared clock that a test moves.
struct TestClock {
    // Milliseconds, as the day counts in the tombstone test show. It is moved only forward and is
    // not set back when a test calls TearDown and SetUp again, so later cases run at later times.
    std::int64_t now = 1'000'000;
    TestClock() {
        // The lambda reads now through this at each call, so moving the field is enough and the
        // clock need not be set again. It also ties the lambda to this object's address.
        accounthistory::setClock([this] { return now; });
    }
    // An empty function takes the lambda's place, since the lambda would otherwise point at a
    // destroyed object.
    ~TestClock() { accounthistory::setClock({}); }
};

// Runs the statement as a write transaction of its own, which also saves the file. A failure is
// thrown from inside the transaction, so the caller sees it and the write does not stand;
// randomWrite counts on this when a name is taken.
void exec(TableFile& t, const std::string& sql) {
    t.writeTransaction([&] {
        char* error = nullptr;
        if (sqlite3_exec(t.handle(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // Copied before the free, because SQLite owns the message buffer and it is gone
            // afterwards.
            const std::string message = error ? error : "";
            sqlite3_free(error);
            throw std::runtime_error(message + " in " + sql);
        }
    });
}

// Doubles each single quote, so it's becomes 'it''s' and stays one SQL literal.
std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

void add(TableFile& t, const std::string& name, const std::string& user = "u") {
    exec(t, "INSERT INTO Passwd (ソフトウェア名, ユーザーID) VALUES (" + quote(name) + ", " +
                quote(user) + ")");
}
void setUser(TableFile& t, const std::string& name, const std::string& user) {
    exec(t, "UPDATE Passwd SET ユーザーID = " + quote(user) +
                " WHERE ソフトウェア名 = " + quote(name));
}
// The row is updated, not deleted and added again, so the account keeps its identity and the merge
// reports one change.
void rename(TableFile& t, const std::string& from, const std::string& to) {
    exec(t, "UPDATE Passwd SET ソフトウェア名 = " + quote(to) +
                " WHERE ソフトウェア名 = " + quote(from));
}
void remove(TableFile& t, const std::string& name) {
    exec(t, "DELETE FROM Passwd WHERE ソフトウェア名 = " + quote(name));
}

using Rows = std::map<std::string, std::string>;  // name -> user id

// The history as both machines must agree on it: id, name (empty for a tombstone), time.
using History = std::set<std::tuple<std::string, std::string, std::int64_t>>;
// A set, so the order in which the two tables return rows does not matter when they are compared.
// The coalesce keeps the name pointer from being null, which std::string could not take. The id is
// a blob and is read by its length, as it may hold zero bytes.
History historyOf(const TableFile& t) {
    History h;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(t.handle(), "SELECT id, coalesce(name, ''), changed FROM PasswdHistory", -1,
                       &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        h.emplace(std::string(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                              sqlite3_column_bytes(s, 0)),
                  reinterpret_cast<const char*>(sqlite3_column_text(s, 1)),
                  sqlite3_column_int64(s, 2));
    sqlite3_finalize(s);
    return h;
}
// The set-aside versions: name and user id.
std::set<std::pair<std::string, std::string>> keptOf(const TableFile& t) {
    std::set<std::pair<std::string, std::string>> kept;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(t.handle(), "SELECT ソフトウェア名, ユーザーID FROM PasswdKept", -1, &s,
                       nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        kept.emplace(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                     reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
    sqlite3_finalize(s);
    return kept;
}

// Two machines' folders, each with its copy of one table, as a sync tool keeps them.
class TwoMachines : public testing::Test {
  protected:
    // B starts as a byte copy of A's file, so both sides share the ids and times of the three
    // accounts. Creating the table twice instead would give no common base to merge from.
    void SetUp() override {
        fs::create_directories(root / "a");
        fs::create_directories(root / "b");
        auto t = TableFile::createEncrypted(pathA(), kPassword, KdfParams::cheapest());
        for (const char* name : {"alpha", "beta", "gamma"}) add(*t, name);
        t.reset();
        carry(pathA(), pathB());
        a = TableFile::unlock(pathA(), kPassword);
        b = TableFile::unlock(pathB(), kPassword);
    }
    // Some tests call this in a loop and then SetUp again, to start each case from fresh tables.
    // Both tables are let go before their folder is removed.
    void TearDown() override {
        a.reset();
        b.reset();
        fs::remove_all(root);
    }
    std::string pathA() const { return (root / "a" / "Passwd.db").string(); }
    std::string pathB() const { return (root / "b" / "Passwd.db").string(); }
    // As a sync tool does: a new file beside the target, renamed over it.
    static void carry(const std::string& from, const std::string& to) {
        // The temporary name lies in the target's own folder, so the rename stays on one file
        // system and swaps the file in one step. A table that is open on the target keeps its old
        // state in memory.
        const std::string temp = to + ".sync-tmp";
        fs::copy_file(from, temp, fs::copy_options::overwrite_existing);
        fs::rename(temp, to);
    }
    // The copy lies outside both machines' folders. Tests that merge both ways take both copies
    // before the first merge; otherwise the second side would read a file that already holds its
    // own changes.
    std::string snapshot(const std::string& path, const std::string& name) const {
        const std::string copy = (root / name).string();
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        return copy;
    }

    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    fs::path root =
        fs::temp_directory_path() / ("vantry-merge-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    // Declared before the tables so that it is destroyed after them, and their last use of the
    // time still finds it.
    TestClock clock;
    std::shared_ptr<TableFile> a, b;
};

TEST_F(TwoMachines, ChangesOfEachSideMeetAndBothSidesAgree) {
    clock.now += 10;
    add(*a, "delta");
    setUser(*a, "alpha", "from a");
    clock.now += 10;
    add(*b, "epsilon");
    remove(*b, "gamma");
    rename(*b, "beta", "bravo");
    const std::string copyA = snapshot(pathA(), "a0.db"), copyB = snapshot(pathB(), "b0.db");

    // B brings epsilon as added, beta renamed to bravo as changed, and gamma as removed.
    const MergeReport fromB = a->mergeCopy(copyB);
    EXPECT_EQ(fromB.added, 1);
    EXPECT_EQ(fromB.changed, 1);
    EXPECT_EQ(fromB.removed, 1);
    // A brings delta and the new user of alpha. Its copy still holds gamma, but B's deletion is
    // later, so gamma neither returns nor counts as removed again.
    const MergeReport fromA = b->mergeCopy(copyA);
    EXPECT_EQ(fromA.added, 1);
    EXPECT_EQ(fromA.changed, 1);
    EXPECT_EQ(fromA.removed, 0);

    const Rows expected = {{"alpha", "from a"}, {"bravo", "u"}, {"delta", "u"}, {"epsilon", "u"}};
    EXPECT_EQ(userIdsByName(*a), expected);
    EXPECT_EQ(userIdsByName(*b), expected);
    EXPECT_EQ(historyOf(*a), historyOf(*b));
    // Saved: the file holds the merge.
    EXPECT_EQ(userIdsByName(*TableFile::unlock(pathA(), kPassword)), expected);
}

// One account changed on both sides, in both orders of time.
TEST_F(TwoMachines, TheLaterOfTwoChangesWinsAndTheOtherIsSetAside) {
    struct Case {
        const char* what;
        bool aFirst;
        bool bDeletes;
        Rows expected;
        std::set<std::pair<std::string, std::string>> kept;
    };
    // The loser is set aside only if it has fields to keep: a change beaten by a deletion is kept,
    // as in the third case, while a deletion beaten by a change leaves nothing, as in the fourth.
    const Case cases[] = {
        {"a then b", true, false, {{"alpha", "b"}}, {{"alpha", "a"}}},
        {"b then a", false, false, {{"alpha", "a"}}, {{"alpha", "b"}}},
        {"a changes, then b deletes", true, true, {}, {{"alpha", "a"}}},
        {"b deletes, then a changes", false, true, {{"alpha", "a"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // Leaves alpha alone on both sides, so the expected rows need name no other account. The
        // clock stands still here, so both sides delete at the same time.
        remove(*a, "beta");
        remove(*a, "gamma");
        remove(*b, "beta");
        remove(*b, "gamma");
        const auto changeB = [&] {
            if (c.bDeletes)
                remove(*b, "alpha");
            else
                setUser(*b, "alpha", "b");
        };
        // The two steps of 10 put the changes at different times; aFirst alone decides which side
        // gets the earlier one.
        clock.now += 10;
        if (c.aFirst)
            setUser(*a, "alpha", "a");
        else
            changeB();
        clock.now += 10;
        if (c.aFirst)
            changeB();
        else
            setUser(*a, "alpha", "a");
        const std::string copyA = snapshot(pathA(), "a0.db"), copyB = snapshot(pathB(), "b0.db");
        a->mergeCopy(copyB);
        b->mergeCopy(copyA);
        EXPECT_EQ(userIdsByName(*a), c.expected);
        EXPECT_EQ(userIdsByName(*b), c.expected);
        EXPECT_EQ(keptOf(*a), c.kept);
        EXPECT_EQ(keptOf(*b), c.kept);
    }
}

// Two accounts with different ids claim one name. The earlier keeps "shop"; the later takes the
// next free number, and as "shop (2)" is in use it becomes "shop (3)". The outcome must not depend
// on which side runs the merge.
TEST_F(TwoMachines, OneNameAddedOnBothSidesKeepsBothAccounts) {
    clock.now += 10;
    add(*a, "shop", "first");
    clock.now += 10;
    add(*b, "shop", "second");
    add(*b, "shop (2)", "taken");
    const std::string copyA = snapshot(pathA(), "a0.db"), copyB = snapshot(pathB(), "b0.db");
    const MergeReport report = a->mergeCopy(copyB);
    b->mergeCopy(copyA);
    EXPECT_EQ(userIdsByName(*a), userIdsByName(*b));
    EXPECT_EQ(userIdsByName(*a).at("shop"), "first");
    EXPECT_EQ(userIdsByName(*a).at("shop (2)"), "taken");
    EXPECT_EQ(userIdsByName(*a).at("shop (3)"), "second");
    EXPECT_EQ(report.renamed, std::vector<std::string>{"shop (3)"});
}

// A table written before accounts had ids, opened on two machines apart: the same ids.
TEST_F(TwoMachines, CopiesGivenIdsApartStillMergeAccountByAccount) {
    // With the history emptied, each side has to give its accounts ids anew when it is next
    // unlocked, without seeing the other. Ids drawn at random would differ, and beta would then
    // meet itself as a second account.
    for (auto* t : {a.get(), b.get()})
        writeAsEarlierVersion(*t, [](sqlite3* db) {
            ASSERT_EQ(sqlite3_exec(db, "DELETE FROM PasswdHistory", nullptr, nullptr, nullptr),
                      SQLITE_OK);
        });
    a.reset();
    b.reset();
    a = TableFile::unlock(pathA(), kPassword);
    b = TableFile::unlock(pathB(), kPassword);
    EXPECT_EQ(historyOf(*a), historyOf(*b));
    clock.now += 10;
    setUser(*b, "beta", "new");
    a->mergeCopy(snapshot(pathB(), "b0.db"));
    EXPECT_EQ(userIdsByName(*a), (Rows{{"alpha", "u"}, {"beta", "new"}, {"gamma", "u"}}));
}

// The file replaced by the other machine's save while this one runs: the next save merges.
TEST_F(TwoMachines, ASaveMergesTheFileASyncToolBroughtIn) {
    clock.now += 10;
    add(*b, "from b");
    carry(pathB(), pathA());
    clock.now += 10;
    // A still holds the state from before the file was replaced. Its save has to take in "from b"
    // first, or it would overwrite B's account.
    add(*a, "from a");
    EXPECT_EQ(userIdsByName(*a).count("from b"), 1u);
    // Counts only what came from the file, so A's own new account is not in it.
    const auto report = a->takeMergeReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->added, 1);
    EXPECT_EQ(userIdsByName(*TableFile::unlock(pathA(), kPassword)), userIdsByName(*a));
}

TEST_F(TwoMachines, AnIdleCheckMergesAndSavesOnlyWhatTheFileLacks) {
    EXPECT_FALSE(a->mergeChangesOnDisk());
    clock.now += 10;
    add(*b, "from b");
    carry(pathB(), pathA());
    // Read after the file was carried in, so that a later time could come only from A writing it.
    const auto before = fs::last_write_time(pathA());
    const auto report = a->mergeChangesOnDisk();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->added, 1);
    // The file held everything already: not written again, so B has nothing new to read.
    EXPECT_EQ(fs::last_write_time(pathA()), before);
    // The merged file is now the known one, so a second check finds nothing to do.
    EXPECT_FALSE(a->mergeChangesOnDisk());
}

// Copies that are no table of this one, or not whole: refused, nothing merged or written.
TEST_F(TwoMachines, ABadFileOnDiskStopsTheSaveAndChangesNothing) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> spoil;
    };
    const Case cases[] = {
        {"cut short by a sync in progress",
         [](const std::string& p) { fs::resize_file(p, fs::file_size(p) / 2); }},
        {"foreign bytes",
         [](const std::string& p) { std::ofstream(p, std::ios::binary) << "not a table at all"; }},
        {"a newer format version",
         [](const std::string& p) {
             // Opened for reading and writing together so that the file is not emptied; just the
             // byte at offset 8 is replaced and the length stays.
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(8);
             f.put(9);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        clock.now += 10;
        add(*b, "from b");
        // A separate copy is spoiled and then carried over, so B's own file stays whole and A
        // meets the bad one as it would after a sync.
        const std::string incoming = snapshot(pathB(), "incoming.db");
        c.spoil(incoming);
        carry(incoming, pathA());
        const std::string onDisk = snapshot(pathA(), "on-disk.db");
        const Rows before = userIdsByName(*a);
        EXPECT_THROW(add(*a, "from a"), ChangedFileRefused);
        EXPECT_EQ(userIdsByName(*a), before);
        std::ifstream x(pathA(), std::ios::binary), y(onDisk, std::ios::binary);
        // The form with both ends compares lengths too, so a file that was cut or extended would
        // also fail.
        EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(x), {},
                               std::istreambuf_iterator<char>(y), {}));
    }
}

TEST_F(TwoMachines, AFileUnderANewMasterPasswordIsMergedWithIt) {
    clock.now += 10;
    b->changePassword("新しいパスワード", KdfParams::cheapest());
    add(*b, "from b");
    carry(pathB(), pathA());
    // A's key no longer opens the file, so a plain save is refused and the new row dropped. The
    // merge needs the new password, and after it A saves under that one; the five accounts are the
    // first three, "from b" and "from a".
    EXPECT_THROW(add(*a, "from a"), TableKeyChanged);
    EXPECT_THROW(a->mergeChangesOnDisk("違う"), WrongPassword);
    const MergeReport report = a->mergeChangesOnDisk("新しいパスワード");
    EXPECT_EQ(report.added, 1);
    add(*a, "from a");
    EXPECT_TRUE(a->passwordFits("新しいパスワード"));
    EXPECT_EQ(userIdsByName(*TableFile::unlock(pathA(), "新しいパスワード")).size(), 5u);
}

}  // namespace

namespace {

// Every account of one copy by id: alive with its fields, or a tombstone.
struct Known {
    bool alive = false;
    std::int64_t changed = 0;
    std::string name, user;
};
// Starts from the history and joins the rows to it, so tombstones, which have no row, are listed
// as well. Their name and user are null and are therefore read only for living accounts.
std::map<std::string, Known> accountsById(const TableFile& t) {
    std::map<std::string, Known> out;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(t.handle(),
                       "SELECT h.id, h.name, h.changed, p.ユーザーID FROM PasswdHistory h LEFT "
                       "JOIN Passwd p ON p.ソフトウェア名 = h.name",
                       -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        Known k;
        k.alive = sqlite3_column_type(s, 1) != SQLITE_NULL;
        k.changed = sqlite3_column_int64(s, 2);
        if (k.alive) {
            k.name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
            k.user = reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
        }
        out[std::string(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                        sqlite3_column_bytes(s, 0))] = k;
    }
    sqlite3_finalize(s);
    return out;
}

std::vector<std::string> namesIn(const TableFile& t) {
    std::vector<std::string> names;
    for (const auto& [name, user] : userIdsByName(t)) names.push_back(name);
    return names;
}

// One random add, change, rename or deletion; false when the table refused it (a name
// taken). Names come from a small pool, so that both sides meet on them.
bool randomWrite(TableFile& t, std::mt19937& rng, int& serial) {
    const auto names = namesIn(t);
    const auto pick = [&] { return names[rng() % names.size()]; };
    const std::string poolName = "acct" + std::to_string(rng() % 12);
    try {
        // An empty table can only be added to, since pick would divide by zero.
        switch (names.empty() ? 0 : rng() % 4) {
            case 0:
                // The serial gives each written user id a value of its own, so a version can be
                // recognised after the merge.
                add(t, poolName, "v" + std::to_string(++serial));
                break;
            case 1:
                setUser(t, pick(), "v" + std::to_string(++serial));
                break;
            case 2:
                rename(t, pick(), poolName);
                break;
            default:
                remove(t, pick());
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace

// Two copies from one base, random writes on each, merged both ways: the same table on both
// sides, the latest version of every account kept (under its name or "name (n)"), and the
// other version of an account both sides changed set aside.
TEST_F(TwoMachines, RandomWritesOnBothSidesMergeToOneTableKeepingEveryLatestChange) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        int serial = 0;
        for (int round = 0; round < 3; ++round) {
            std::set<std::string> touchedA, touchedB;
            // Taken from A alone: both sides are equal here, after SetUp as after the merges of
            // the round before. Rounds build on each other, so tombstones and set-aside versions
            // pile up.
            const auto before = accountsById(*a);
            for (int i = 0; i < 12; ++i) {
                // One step for each write, so no two writes of a round share a time and the later
                // one is always clear.
                clock.now += 1;
                TableFile& side = rng() % 2 ? *a : *b;
                randomWrite(side, rng, serial);
            }
            const auto beforeA = accountsById(*a), beforeB = accountsById(*b);
            // An account counts as touched when its id is new or its time differs from the one at
            // the start of the round.
            for (const auto& [id, k] : beforeA)
                if (!before.count(id) || before.at(id).changed != k.changed) touchedA.insert(id);
            for (const auto& [id, k] : beforeB)
                if (!before.count(id) || before.at(id).changed != k.changed) touchedB.insert(id);
            const std::string copyA = snapshot(pathA(), "a0.db");
            const std::string copyB = snapshot(pathB(), "b0.db");
            a->mergeCopy(copyB);
            b->mergeCopy(copyA);
            ASSERT_EQ(userIdsByName(*a), userIdsByName(*b));
            ASSERT_EQ(historyOf(*a), historyOf(*b));
            ASSERT_EQ(keptOf(*a), keptOf(*b));
            const auto after = accountsById(*a);
            const auto kept = keptOf(*a);
            std::set<std::string> ids;
            for (const auto& [id, k] : beforeA) ids.insert(id);
            for (const auto& [id, k] : beforeB) ids.insert(id);
            for (const std::string& id : ids) {
                const bool inA = beforeA.count(id), inB = beforeB.count(id);
                // An account missing on B is taken from A. Equal times mean that neither side
                // wrote it in this round, so either version will do.
                const bool aLatest =
                    !inB || (inA && beforeA.at(id).changed >= beforeB.at(id).changed);
                const Known& latest = aLatest ? beforeA.at(id) : beforeB.at(id);
                // Deleted accounts must still be known after the merge, as tombstones, or an old
                // copy could bring them back.
                ASSERT_TRUE(after.count(id));
                const Known& got = after.at(id);
                ASSERT_EQ(got.alive, latest.alive);
                if (!latest.alive) continue;
                EXPECT_EQ(got.user, latest.user);
                // A clash of names may have given the account a number, so "acct3" may come back
                // as "acct3 (2)"; only the beginning is compared.
                EXPECT_TRUE(got.name == latest.name || got.name.rfind(latest.name + " (", 0) == 0)
                    << got.name << " for " << latest.name;
                if (touchedA.count(id) && touchedB.count(id)) {
                    const Known& loser = aLatest ? beforeB.at(id) : beforeA.at(id);
                    if (loser.alive) {
                        EXPECT_TRUE(kept.count({loser.name, loser.user}));
                    }
                }
            }
        }
        TearDown();
        SetUp();
    }
}

// Tombstones go after 180 days; until then a copy that still holds the account loses it.
TEST_F(TwoMachines, ATombstoneOutlastsOldCopiesForHalfAYear) {
    clock.now += 10;
    remove(*a, "gamma");
    const auto tombstones = [](const TableFile& t) {
        int n = 0;
        // An empty name is how historyOf shows a tombstone; each one adds 1.
        for (const auto& entry : historyOf(t)) n += std::get<1>(entry).empty();
        return n;
    };
    EXPECT_EQ(tombstones(*a), 1);
    // The LL suffix matters: 179 days are 15,465,600,000 milliseconds, more than a 32-bit int
    // holds.
    clock.now += 179LL * 24 * 3600 * 1000;
    a = TableFile::unlock(pathA(), kPassword);
    EXPECT_EQ(tombstones(*a), 1);
    // B never heard of the deletion and still holds gamma with its older time. The tombstone is
    // later and wins, so gamma does not return.
    a->mergeCopy(snapshot(pathB(), "b0.db"));
    EXPECT_EQ(userIdsByName(*a).count("gamma"), 0u);
    // Now 181 days after the deletion, past the limit of 180; the tombstone is gone once the table
    // is unlocked again.
    clock.now += 2LL * 24 * 3600 * 1000;
    a = TableFile::unlock(pathA(), kPassword);
    EXPECT_EQ(tombstones(*a), 0);
}
