// A table unlocked only to be read: read where it lies when its file allows it, with the
// same lists and accounts as the whole unlock, every write refused; else unlocked whole.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "RandomTable.h"
#include "container/ContainerFormat.h"
#include "container/SealedFile.h"
#include "container/TableFileError.h"
#include "store/AccountColumns.h"
#include "store/AccountModule.h"
#include "store/JapaneseOrder.h"
#include "store/OpenTable.h"
#include "store/Query.h"
#include "store/QueryPlan.h"
#include "store/ResultReader.h"
#include "store/RowBlock.h"
#include "store/SealedImageVfs.h"
#include "store/SqlText.h"
#include "store/TableFile.h"
#include "store/TableImageFile.h"
#include "support/TableFixture.h"

namespace {

using Table = std::shared_ptr<TableFile>;
using Rows = std::vector<std::vector<std::string>>;

// Asks SQLite which VFS serves the main database; the sealed image's own VFS is in use only when
// the table is read where it lies. The name stays null if nothing answers, so it is tested before
// a string is made of it. SQLite allocates the name and the caller frees it, which is harmless for
// null.
bool readsInPlace(const TableFile& table) {
    char* name = nullptr;
    sqlite3_file_control(table.handle(), "main", SQLITE_FCNTL_VFSNAME, &name);
    const bool inPlace = name && std::string(name) == sealedimagevfs::kName;
    sqlite3_free(name);
    return inPlace;
}

// The rows of one of the module's texts as vantry-cli reads them: the names alone for
// list, every column for export.
Rows readRows(const Table& table, const Query& query, bool namesOnly) {
    // The last argument narrows the columns: the quoted key column for a list, an empty string for
    // all of them.
    ResultReader reader(table, sqltext::resolveTableName(query.sql), query.sql,
                        namesOnly ? std::string("\"") + QueryPlan::keyColumn() + "\"" : "");
    RowBlock block(static_cast<int>(reader.columnNames().size()));
    Rows rows;
    while (!reader.exhausted()) {
        // Rows arrive in batches of up to 500 and their cells live in the block, so each is copied
        // into strings before the block is cleared for the next batch.
        reader.read(500, block, [&](RowBlock::Record record, bool) {
            std::vector<std::string> row;
            for (int c = 0; c < static_cast<int>(reader.columnNames().size()); ++c)
                row.emplace_back(block.cell(record, c));
            rows.push_back(std::move(row));
        });
        block.clear();
    }
    return rows;
}

// An account by its name, as show reads it.
std::optional<Account> readAccount(const Table& table, const std::string& name) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT * FROM Passwd WHERE ソフトウェア名 = ?1";
    if (sqlite3_prepare_v2(table->handle(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        table->fail("SELECT");
    // SQLITE_STATIC means SQLite keeps the pointer and makes no copy; name must stay unchanged
    // until the statement is finalized, which holds because both end within this function.
    sqlite3_bind_text(stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    std::optional<Account> account;
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        account.emplace();
        for (int c = 0; c < 6; ++c) {
            // A NULL or empty column gives a null pointer, read here as an empty string. Taking
            // the length from SQLite keeps any NUL inside a value.
            const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, c));
            (*account)[c].assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
        }
    }
    // Finalized before the result is judged, so the statement is freed on the failing path too. No
    // row is not a failure: the account is then simply absent.
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) table->fail("SELECT");
    return account;
}

// The pointers lead into the module, so it must outlive the returned list.
std::vector<const Query*> everyTab(AccountModule& module) {
    std::vector<const Query*> tabs = {&module.All, &module.JP11};
    for (Query* q : module.kanaRowQueries()) tabs.push_back(q);
    for (Query* q : module.letterQueries()) tabs.push_back(q);
    return tabs;
}

// Every tab's list and export, and every account by name (and names of none), the same
// on both tables.
void expectSameReading(const Table& whole, const Table& inPlace,
                       const std::vector<std::string>& names) {
    AccountModule module;
    for (const Query* tab : everyTab(module))
        for (const bool namesOnly : {true, false}) {
            const Rows expected = readRows(whole, *tab, namesOnly);
            const Rows got = readRows(inPlace, *tab, namesOnly);
            EXPECT_EQ(randomtable::difference(got, expected), "") << tab->name();
        }
    // Each name is also tried with "~" appended, so that a lookup that finds nothing has to agree
    // on both tables as well.
    for (const std::string& name : names) {
        EXPECT_EQ(readAccount(inPlace, name), readAccount(whole, name)) << name;
        EXPECT_EQ(readAccount(inPlace, name + "~"), readAccount(whole, name + "~")) << name;
    }
}

// Joins random names into one value; zero pieces give an empty string. The generator is passed by
// reference and moves on with each call, so one seed fixes the whole table.
std::string text(std::mt19937& rng, int pieces) {
    std::string value;
    for (int i = 0; i < pieces; ++i) value += randomtable::name(rng);
    return value;
}

// Names of kana, kanji, Latin and signs, and fields of the same, some long.
std::vector<Account> randomAccounts(std::mt19937& rng, int count) {
    // The last field has 0 to 59 pieces, so it ranges from empty to long. Braces evaluate their
    // items left to right, which keeps the draws from the generator in a fixed order.
    std::vector<Account> rows;
    for (const randomtable::Name& name : randomtable::names(rng, count, false))
        rows.push_back({name.text, text(rng, 2), text(rng, 3), "https://" + text(rng, 2),
                        text(rng, 1) + "@例.jp", text(rng, static_cast<int>(rng() % 60))});
    return rows;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TableReadInPlace, ListsAndAccountsReadAsWhenUnlockedWhole) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        TableDir dir;
        const std::vector<Account> rows = randomAccounts(rng, 1500);
        dir.createTable(rows);
        const Table whole =
            TableFile::unlock(dir.tablePath(), TableDir::kPassword, TableFile::Residence::Whole);
        const Table inPlace = TableFile::unlockToRead(dir.tablePath(), TableDir::kPassword);
        // Both ways of reading have to be in play: if the two tables were unlocked alike,
        // comparing them would prove nothing.
        ASSERT_FALSE(readsInPlace(*whole));
        ASSERT_TRUE(readsInPlace(*inPlace)) << seed;
        EXPECT_EQ(inPlace->accountCount(), static_cast<std::int64_t>(rows.size()));
        expectSameReading(whole, inPlace, namesOf(rows));
    }
}

TEST(TableReadInPlace, EveryWriteIsRefusedAndTheFileStaysAsItWas) {
    TableDir dir;
    dir.createTable({{"あおい", "u", "p", "h", "m", "n"}, {"漢字", "u2", "p2", "h2", "m2", "n2"}});
    dir.table().release();
    // Taken after the fixture has released its table, so the comparison at the end concerns only
    // what happens through the table opened for reading.
    const std::string before = fileBytes(dir.tablePath());
    OpenTable open(dir.tablePath());
    open.unlockToRead(TableDir::kPassword);
    const Table table = open.table();
    ASSERT_TRUE(readsInPlace(*table));
    EXPECT_TRUE(table->readOnly());

    AccountModule module;
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"a write transaction", [&] { table->writeTransaction([] {}); }},
        {"a new master password",
         [&] { table->changePassword("新しいパスワード", TableDir::cheap()); }},
        {"a merge of the file on disk", [&] { table->mergeChangesOnDisk(); }},
        {"a merge of a copy", [&] { table->mergeCopy(dir.tablePath()); }},
        {"an account added through a query",
         [&] {
             // With cached updates on, post only holds the new row back; applyUpdates is the step
             // that tries to store it. The query needs an OpenTable, which is why the test unlocks
             // through one.
             Query& all = module.All;
             all.setTable(&open);
             all.setUpdateObject(&module.QueryUpdate);
             all.setCachedUpdates(true);
             all.open();
             all.append();
             all.field(accountcolumns::kSoftwareName).setAsString("いぬ");
             all.post();
             all.applyUpdates();
         }},
    };
    // The attempts run one after another on the same table, so each refusal must also leave it fit
    // for the next.
    for (const auto& [what, write] : writes) EXPECT_THROW(write(), TableFileReadOnly) << what;
    // Nor does the engine write, whatever is asked of it directly.
    for (const char* sql : {"INSERT INTO Passwd (ソフトウェア名) VALUES ('ねこ')",
                            "DELETE FROM Passwd", "CREATE TABLE t (x)", "PRAGMA user_version = 7"})
        EXPECT_NE(sqlite3_exec(table->handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    // The module's query points at the OpenTable, so it lets go first. Both are released before
    // the file is compared, so anything written on closing would show too.
    module.release();
    open.release();
    EXPECT_TRUE(fileBytes(dir.tablePath()) == before);
    EXPECT_EQ(namesOf(dir.rows()), (std::vector<std::string>{"あおい", "漢字"}));
}

// A failed ASSERT returns from this helper alone: the test is marked failed, but the caller
// carries on with its next statement.
void run(sqlite3* db, const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db);
}

// What this program keeps beside the accounts no longer as it keeps it: the whole unlock
// brings it in step, so reading in place would read something else.
TEST(TableReadInPlace, ATableNotAsThisProgramKeepsItIsUnlockedWhole) {
    const std::vector<std::pair<const char*, std::function<void(const TableDir&)>>> cases = {
        {"the last write was an earlier version's",
         [](const TableDir& dir) {
             writeAsEarlierVersion(*dir.table().table(), [](sqlite3* db) {
                 run(db, "INSERT INTO Passwd (ソフトウェア名) VALUES ('かめ')");
             });
         }},
        {"the last write followed other rules",
         [](const TableDir& dir) {
             const auto file = dir.table().table();
             // The trigger overwrites the rules text as soon as a row enters PasswdInStep, so the
             // save below records rules other than this program's. Being TEMP, it belongs to the
             // connection and never reaches the file. Its UPDATE does not fire it again, since it
             // answers to INSERT alone.
             run(file->handle(),
                 "CREATE TEMP TRIGGER other_rules AFTER INSERT ON main.PasswdInStep"
                 " BEGIN UPDATE PasswdInStep SET rules = 'PasswdOrder_0_0_0_0/tabs0'; END");
             file->writeTransaction([&] {
                 run(file->handle(), "INSERT INTO Passwd (ソフトウェア名) VALUES ('かめ')");
             });
             run(file->handle(), "DROP TRIGGER temp.other_rules");
         }},
        {"the file is of version 2",
         [](const TableDir& dir) {
             // The file is rewritten by hand: its image is read back under the same key, written
             // in the version 2 layout piece by piece into a string, and put over the old file.
             // The image's buffer belongs to the caller and is freed with sqlite3_free once the
             // last piece is out.
             dir.table().release();
             const TableImageFile file =
                 TableImageFile::unlockKey(dir.tablePath(), TableDir::kPassword);
             const TableImageFile::Image image = file.readBack();
             std::string bytes;
             SealedFile::writeVersion2(file.key(), image.bytes, static_cast<size_t>(image.size),
                                       [&](const unsigned char* p, std::size_t n) {
                                           bytes.append(reinterpret_cast<const char*>(p), n);
                                       });
             sqlite3_free(image.bytes);
             // The stream is a temporary, closed at the end of this statement, so the bytes are in
             // the file before the table is unlocked again.
             std::ofstream(dir.tablePath(), std::ios::binary | std::ios::trunc) << bytes;
             ASSERT_EQ(bytes[8], container::kVersion2);
         }},
        {"an order index is missing",
         [](const TableDir& dir) {
             dir.change([](sqlite3* db) {
                 run(db, "DROP INDEX \"" + japaneseorder::otherIndexName() + "\"");
             });
         }},
        {"a tab count is missing",
         [](const TableDir& dir) {
             dir.change([](sqlite3* db) { run(db, "DELETE FROM PasswdTabRows WHERE tab = 1"); });
         }},
    };
    // Every case starts from its own folder and the same seed, so all alter the same 300 accounts
    // and none sees another's change.
    for (const auto& [what, alter] : cases) {
        std::mt19937 rng(5);
        TableDir dir;
        dir.createTable(randomAccounts(rng, 300));
        alter(dir);
        dir.table().release();
        const Table whole =
            TableFile::unlock(dir.tablePath(), TableDir::kPassword, TableFile::Residence::Whole);
        const Table read = TableFile::unlockToRead(dir.tablePath(), TableDir::kPassword);
        EXPECT_FALSE(readsInPlace(*read)) << what;
        // Falling back to the whole unlock also makes the table writable, which the save further
        // down relies on.
        EXPECT_FALSE(read->readOnly()) << what;
        // The names are read after the alteration, so a かめ that a case added is looked up too.
        expectSameReading(whole, read, dir.names());
        // Once this program has saved it, it reads in place again.
        read->writeTransaction([] {});
        // An empty transaction is enough to save the table back in step. The temporary pointer
        // keeps the new table open until the whole expression is done, long enough for its handle
        // to be asked.
        EXPECT_TRUE(readsInPlace(*TableFile::unlockToRead(dir.tablePath(), TableDir::kPassword)))
            << what;
    }
}

}  // namespace
