// The open table: what a program holds of one table file, and every refusal naming it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "container/TableFileError.h"
#include "store/AccountModule.h"
#include "store/DbError.h"
#include "store/InUseFile.h"
#include "store/OpenTable.h"
#include "support/FileGrowthLimit.h"
#include "support/TableFixture.h"

namespace {

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// Until it is open, the table is refused as the file is: every query opened on it and
// every caller asking for it hear why, naming the file.
TEST(OpenTableTest, UntilOpenItSaysWhatTheFileIsAndNamesIt) {
    struct Case {
        const char* what;
        std::function<void(TableDir&)> make;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"missing", [](TableDir&) {}, "ありません"},
        {"plain", [](TableDir& d) { d.createPlainTable({named("old")}); }, "暗号化されていない"},
        {"not a table file",
         [](TableDir& d) { std::ofstream(d.tablePath(), std::ios::binary) << "text"; },
         dbtext::kNotATableFile},
        {"encrypted, not unlocked",
         [](TableDir& d) {
             d.createTable({named("a")});
             d.table().close();
         },
         "マスターパスワード"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableDir dir;
        c.make(dir);
        const OpenTable& table = dir.table();
        EXPECT_FALSE(table.isOpen());
        const std::string message = messageOf([&] { table.table(); });
        EXPECT_NE(message.find(dir.tablePath()), std::string::npos) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        AccountModule mo;
        mo.All.setTable(&table);
        EXPECT_EQ(messageOf([&] { mo.All.open(); }), message);
        EXPECT_FALSE(mo.All.active());
    }
    Query unbound;
    unbound.sql = AccountModule().All.sql;
    EXPECT_EQ(messageOf([&] { unbound.open(); }), dbtext::kNoTable);
}

// Closing forgets the table: what queries still hold goes when they let go, and nothing
// opens on it until the master password is given again; a wrong one changes nothing.
TEST(OpenTableTest, ClosedItOpensOnlyWithTheMasterPasswordAgain) {
    TableDir dir;
    dir.createTable({named("a"), named("b")});
    OpenTable& table = dir.table();
    AccountModule mo;
    mo.All.setTable(&table);
    mo.All.open();
    std::weak_ptr<TableFile> held = table.table();
    table.close();
    EXPECT_FALSE(table.isOpen());
    EXPECT_FALSE(held.expired());  // the open query still reads it
    mo.release();
    EXPECT_TRUE(held.expired());
    EXPECT_THROW(mo.All.open(), TableNotOpen);

    EXPECT_THROW(table.unlock("wrong"), WrongPassword);
    EXPECT_FALSE(table.isOpen());
    table.unlock(TableDir::kPassword);
    mo.All.open();
    EXPECT_EQ(mo.All.recordCount(), 2);
}

// A save that fails and cannot read the table back loses it: the open table says so
// until the file is unlocked again, and refuses every reader and writer meanwhile.
TEST(OpenTableTest, ALostTableIsRefusedUntilUnlockedAgain) {
    if (TableFile::wholeUpTo() == 0)
        GTEST_SKIP() << "Held in its file, the write reads the changed block and is refused as "
                        "damage before it saves (table_in_file_test).";
    TableDir dir;
    dir.createTable({named("a")});
    OpenTable& table = dir.table();
    const auto file = table.table();
    std::string saved;
    {
        std::ifstream in(dir.tablePath(), std::ios::binary);
        saved.assign(std::istreambuf_iterator<char>(in), {});
    }
    {
        // The file last saved is changed behind the program, then a save fails.
        // Flipped, not set: a byte that already held the value would change nothing.
        std::fstream f(dir.tablePath(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(200);
        f.put(static_cast<char>(saved[200] ^ 0xff));
    }
    {
        FileGrowthLimit limit(100);
        EXPECT_THROW(file->writeTransaction([&] { file->exec("DELETE FROM Passwd"); }),
                     TableFileSaveFailed);
    }
    EXPECT_TRUE(table.isLost());
    EXPECT_FALSE(table.isOpen());
    EXPECT_THROW(table.table(), TableNotOpen);
    // The altered file cannot be unlocked either; put back, it can.
    EXPECT_THROW(table.unlock(TableDir::kPassword), DamagedTableFile);
    EXPECT_TRUE(table.isLost());
    std::ofstream(dir.tablePath(), std::ios::binary | std::ios::trunc) << saved;
    table.unlock(TableDir::kPassword);
    EXPECT_TRUE(table.isOpen());
    EXPECT_FALSE(table.isLost());
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a"});
}

// The window derives the key on a worker thread: the table built there, connection and
// all, is then adopted on another thread and works there; the open table itself is
// touched only by the adopting thread.
TEST(OpenTableTest, ATableBuiltOnAnotherThreadIsAdoptedAndWorks) {
    TableDir dir;
    dir.createTable({named("a"), named("b")});
    OpenTable& table = dir.table();
    table.release();
    std::shared_ptr<TableFile> built;
    std::thread([&] { built = TableFile::unlock(dir.tablePath(), TableDir::kPassword); }).join();
    EXPECT_FALSE(table.isOpen());
    EXPECT_FALSE(table.claimed());
    table.adopt(built);
    EXPECT_TRUE(table.isOpen());
    EXPECT_TRUE(table.claimed());
    EXPECT_THROW(InUseFile::take(dir.tablePath()), TableInUse);
    AccountModule mo;
    mo.All.setTable(&table);
    mo.All.open();
    EXPECT_EQ(mo.All.recordCount(), 2);
    dir.change([](sqlite3* db) {
        ASSERT_EQ(sqlite3_exec(db, "DELETE FROM Passwd WHERE ソフトウェア名 = 'a'", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
    });
    EXPECT_EQ(dir.names(), std::vector<std::string>{"b"});
}

// Adopting is refused, the open table left as it was, for a table of another file and
// while another program holds the in-use file.
TEST(OpenTableTest, AdoptingRefusesAnotherFileAndATableInUse) {
    TableDir dir;
    dir.createTable({named("a")});
    dir.createTableAt(dir.dir() + "Other.db", {named("x")});
    OpenTable& table = dir.table();
    table.release();
    const auto other = TableFile::unlock(dir.dir() + "Other.db", TableDir::kPassword);
    EXPECT_THROW(table.adopt(other), std::invalid_argument);
    EXPECT_THROW(table.adopt(nullptr), std::invalid_argument);
    EXPECT_FALSE(table.isOpen());
    EXPECT_FALSE(table.claimed());

    const auto own = TableFile::unlock(dir.tablePath(), TableDir::kPassword);
    {
        const auto held = InUseFile::take(dir.tablePath());
        EXPECT_THROW(table.adopt(own), TableInUse);
        EXPECT_FALSE(table.isOpen());
        EXPECT_FALSE(table.claimed());
    }
    table.adopt(own);
    EXPECT_TRUE(table.isOpen());
}

// Creating and converting under a key derived on another thread: the file opens with the
// password the key came from, and nothing is written until the key is used.
TEST(OpenTableTest, AKeyDerivedElsewhereCreatesAndConvertsTheTable) {
    const auto keyOn = [](const std::string& password) {
        std::optional<ContainerKey> key;
        std::thread([&] { key = ContainerKey::fresh(password, TableDir::cheap()); }).join();
        return std::move(*key);
    };
    TableDir dir;
    ContainerKey key = keyOn("新しい鍵");
    EXPECT_FALSE(std::filesystem::exists(dir.tablePath()));
    dir.table().create(std::move(key));
    EXPECT_TRUE(dir.table().isOpen());
    EXPECT_TRUE(TableDir::rowsAt(dir.tablePath(), "新しい鍵").empty());
    EXPECT_THROW(TableDir::rowsAt(dir.tablePath(), TableDir::kPassword), WrongPassword);

    TableDir plain;
    plain.createPlainTable({named("old")});
    plain.table().convertPlain(keyOn("変換の鍵"));
    EXPECT_EQ(TableFile::probe(plain.tablePath()), TableFile::Kind::Encrypted);
    EXPECT_EQ(TableDir::rowsAt(plain.tablePath(), "変換の鍵"), std::vector<Account>{named("old")});
}

}  // namespace
