/*
 * Drives a data module's query against table files in a test directory and compares what the query
 * shows with what the table holds. Fixture tests go through open(), which creates the table and
 * opens the query on it, then edit with go() and set(). With the cache on, posted changes wait
 * until applyUpdates() sends them as one batch; with it off, a post is stored at once. dir.rows()
 * and dir.names() tell what is stored, while q() also shows changes still waiting. The
 * TableFileTest cases build their own files, to cover unusual, missing and foreign ones.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "container/TableFileError.h"
#include "store/AccountModule.h"
#include "store/DataLink.h"
#include "store/DataSource.h"
#include "store/DbError.h"
#include "store/Query.h"
#include "support/TableFixture.h"

namespace {

// The whole table through the data module's own query and update statements.
class StoreTest : public testing::Test {
  protected:
    void open(const std::vector<Account>& rows) {
        // The table has to be given before q().open(): setTable() on an open query fails with
        // kOpenDataset.
        dir.createTable(rows);
        q().setTable(&dir.table());
        q().open();
    }
    Query& q() { return mo.All; }
    void set(int field, const std::string& text) { q().field(field).setAsString(text); }
    // Makes the row with this name current.
    void go(const std::string& name) {
        // eof() is already true while the last row is current, so the name is compared first;
        // asking eof() first would never find the last row.
        for (q().first();; q().next()) {
            if (q().field(0).asString() == name) return;
            ASSERT_FALSE(q().eof()) << name << " not found";
        }
    }
    std::string errorOf(const std::function<void()>& fn) {
        try {
            // Only DatabaseError is turned into text. Any other exception leaves errorOf() and
            // fails the test.
            fn();
        } catch (const DatabaseError& e) {
            return e.what();
        }
        return "no error";
    }

    // Declared before mo, so destroyed after it: the queries in mo hold a pointer to the table
    // that dir owns.
    TableDir dir;
    AccountModule mo;
};

TEST_F(StoreTest, OpenListsRowsSortedByName) {
    open({named("b"), named("あ"), named("A"), named("a")});
    ASSERT_EQ(q().recordCount(), 4);
    std::vector<std::string> names;
    // The name is taken before eof() is asked, because the fourth row is current when eof() turns
    // true. A loop that stopped first would collect three names.
    for (q().first();; q().next()) {
        names.push_back(q().fieldByName("ソフトウェア名").asString());
        if (q().eof()) break;
    }
    // The Japanese order: letters without regard to case, small before capital.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "A", "b", "あ"}));
    EXPECT_EQ(q().fieldCount(), 6);
    EXPECT_EQ(q().fieldName(5), "備考");
}

TEST_F(StoreTest, CachedChangesAreStoredInTheOrderMade) {
    // Renaming "old" to "gone" only works after "gone" has been deleted.
    open({named("gone"), named("old")});
    q().setCachedUpdates(true);
    go("gone");
    q().deleteRecord();
    go("old");
    q().edit();
    set(0, "gone");
    set(2, "secret");
    q().post();
    q().append();
    set(0, "new");
    // The appended row "new" was never posted; applyUpdates() posts it first, then stores delete,
    // rename and insert in that order.
    q().applyUpdates();
    q().commitUpdates();
    // The password "secret" shows that this "gone" is the renamed row and not the one that should
    // have been deleted.
    EXPECT_EQ(dir.rows(), (std::vector<Account>{{"gone", "", "secret", "", "", ""}, named("new")}));
    EXPECT_FALSE(q().updatesPending());
}

TEST_F(StoreTest, NothingIsStoredBeforeApplyUpdates) {
    open({named("keep")});
    q().setCachedUpdates(true);
    q().deleteRecord();
    q().append();
    set(0, "added");
    q().post();
    EXPECT_EQ(dir.names(), std::vector<std::string>{"keep"});
    q().close();  // drops the cache
    q().open();
    EXPECT_EQ(q().recordCount(), 1);
    EXPECT_FALSE(q().updatesPending());
}

TEST_F(StoreTest, AppendPostsAModifiedRowAndDropsAnUntouchedOne) {
    open({});
    q().setCachedUpdates(true);
    q().append();
    set(0, "first");
    q().append();  // posts "first"
    q().append();  // drops the untouched row
    set(0, "second");
    q().applyUpdates();
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(StoreTest, EditOnAnEmptyResultBeginsANewRow) {
    open({});
    q().setCachedUpdates(true);
    q().edit();
    // The state must be Insert, not Edit: there is no stored row that an update could find.
    EXPECT_EQ(q().state(), DataSetState::Insert);
    set(0, "fresh");
    q().applyUpdates();
    EXPECT_EQ(dir.names(), std::vector<std::string>{"fresh"});
}

TEST_F(StoreTest, EditWhileEditingDoesNothing) {
    open({named("x")});
    q().edit();
    set(1, "typed");
    // Were this to load the row again, "typed" would be lost and modified() would be false.
    q().edit();
    EXPECT_EQ(q().field(1).asString(), "typed");
    EXPECT_TRUE(q().modified());
}

TEST_F(StoreTest, DeleteCancelsARowBeingInsertedAndFailsOnAnEmptyResult) {
    open({});
    q().setCachedUpdates(true);
    q().append();
    set(0, "draft");
    // The draft exists only in the query, so deleting it merely ends the insert. The result is
    // then empty, and the same call below has nothing left to cancel and fails.
    q().deleteRecord();
    EXPECT_EQ(q().state(), DataSetState::Browse);
    EXPECT_EQ(q().recordCount(), 0);
    EXPECT_EQ(errorOf([&] { q().deleteRecord(); }), dbtext::kEmptyDataset);
}

TEST_F(StoreTest, ModifyFindsTheRowByItsOldName) {
    open({{"apple", "id", "pw", "hp", "mail", "memo"}, named("banana")});
    q().setCachedUpdates(true);
    go("apple");
    q().edit();
    set(0, "cherry");
    q().applyUpdates();
    // The update must look for "apple", the name as stored, while writing "cherry". The five
    // fields that were not edited keep their values.
    EXPECT_EQ(dir.rows(), (std::vector<Account>{named("banana"),
                                                {"cherry", "id", "pw", "hp", "mail", "memo"}}));
}

TEST_F(StoreTest, EditingACachedInsertUpdatesTheInsert) {
    open({});
    q().setCachedUpdates(true);
    q().append();
    set(0, "taken?");
    q().post();
    q().edit();
    set(0, "final");
    // "taken?" was never stored, so a separate update looking for that name would touch no row and
    // fail the batch. The edit has to change the waiting insert itself.
    q().applyUpdates();
    EXPECT_EQ(dir.names(), std::vector<std::string>{"final"});
}

TEST_F(StoreTest, AFailedBatchStoresNothingAndKeepsTheCacheForARetry) {
    open({named("a"), named("dup")});
    q().setCachedUpdates(true);
    go("a");
    q().deleteRecord();
    q().append();
    set(0, "ok");
    q().append();
    set(0, "dup");  // already stored: the key refuses it
    const std::string error = errorOf([&] { q().applyUpdates(); });
    EXPECT_EQ(error, dbtext::kDuplicateName);
    // The delete of "a" and the insert of "ok" came before the refused row in the batch, so both
    // must be undone with it.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a", "dup"}));
    EXPECT_TRUE(q().updatesPending());

    // Correct the refused row and try again: the whole batch goes in.
    q().edit();
    set(0, "unique");
    // The refused row is still the current one, so the edit above renamed it. The delete of "a"
    // and the insert of "ok" are still cached and go in again with it.
    q().applyUpdates();
    q().commitUpdates();
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"dup", "ok", "unique"}));
}

TEST_F(StoreTest, AChangeThatTouchesNoRowFailsTheBatch) {
    open({named("here"), named("vanishing")});
    q().setCachedUpdates(true);
    go("here");
    q().deleteRecord();
    go("vanishing");
    q().edit();
    set(1, "changed");
    q().post();
    // Another writer removes the row meanwhile.
    AccountModule other;
    // A second module has its own query and cache on the same table, so its delete is unknown to
    // q(), which still lists the row.
    other.All.setTable(&dir.table());
    other.All.open();
    other.All.setCachedUpdates(true);
    // "vanishing" sorts after "here", so the last row is the one to remove.
    other.All.last();
    other.All.deleteRecord();
    other.All.applyUpdates();

    // To SQLite an UPDATE that matches no row is a success, so the store has to check the number
    // of rows changed to notice the loss.
    EXPECT_EQ(errorOf([&] { q().applyUpdates(); }), dbtext::kRowNotFound);
    // "here" is back although its delete ran first: the failed update undid the whole batch.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"here"});
}

TEST_F(StoreTest, WithoutTheCacheAPostIsStoredAtOnce) {
    open({});
    q().append();
    set(0, "direct");
    q().post();
    EXPECT_EQ(dir.names(), std::vector<std::string>{"direct"});
    // Without the cache a delete, too, reaches the table at once, with no applyUpdates().
    q().deleteRecord();
    EXPECT_TRUE(dir.names().empty());
}

TEST_F(StoreTest, FieldTextIsCutToTheColumnWidthWithoutSplittingACharacter) {
    open({});
    q().append();
    // ユーザーID holds 100 Shift-JIS bytes: 99 ASCII letters leave room for one byte only.
    set(1, std::string(99, 'x') + "漢");
    // 漢 takes two Shift-JIS bytes: 99 + 2 = 101 is over 100, so it is dropped whole and one byte
    // stays unused.
    EXPECT_EQ(q().field(1).asString(), std::string(99, 'x'));
    set(1, std::string(98, 'x') + "漢字");
    // 98 + 2 = 100 just fits 漢; 字 would make 102.
    EXPECT_EQ(q().field(1).asString(), std::string(98, 'x') + "漢");
    set(1, std::string(99, 'x') + "ｱｲ");  // half-width kana take one byte
    // 99 + 1 = 100 fits ｱ, and ｲ would make 101. The limit can't be taken from std::string sizes,
    // since each of these kana is three bytes in UTF-8.
    EXPECT_EQ(q().field(1).asString(), std::string(99, 'x') + "ｱ");
    EXPECT_EQ(q().field(1).size(), 100);
}

TEST_F(StoreTest, ErrorsCarryTheirFixedTexts) {
    open({named("x")});
    struct Case {
        const char* what;
        std::function<void()> action;
        std::string error;
    };
    // The order matters, as all cases share one query: the "first when closed" case closes it, and
    // the cases after that rely on it being closed, those before on it being open. Fields run from
    // 0 to 5, so 6 is the first index out of range.
    const std::vector<Case> cases = {
        {"write outside edit", [&] { set(0, "y"); }, dbtext::kNotEditing},
        {"post outside edit", [&] { q().post(); }, dbtext::kNotEditing},
        {"apply without cache", [&] { q().applyUpdates(); }, dbtext::kNotCached},
        {"field past the last", [&] { q().field(6); }, "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (6)"},
        {"table while open",
         [&] {
             // This table lives only inside the lambda, so setTable() must refuse it without
             // keeping the pointer.
             const OpenTable other("/elsewhere/Passwd.db");
             q().setTable(&other);
         },
         dbtext::kOpenDataset},
        {"first when closed",
         [&] {
             q().close();
             q().first();
         },
         dbtext::kClosedDataset},
        {"append when closed", [&] { q().append(); }, dbtext::kClosedDataset},
        {"count when closed", [&] { q().recordCount(); }, dbtext::kClosedDataset},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.action), c.error) << c.what;
}

TEST_F(StoreTest, CloseDropsARowBeingEdited) {
    open({named("x")});
    q().edit();
    set(0, "y");
    // The cache is off, so a post here would have stored "y" at once; close() must drop the edit
    // instead of posting it.
    q().close();
    q().open();
    EXPECT_EQ(q().field(0).asString(), "x");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"x"});
}

TEST_F(StoreTest, AnUpdateObjectServesOneQuery) {
    EXPECT_EQ(mo.QueryUpdate.dataSet(), &mo.All);
    // Giving the update object to JP1 takes it from All; both ends of the link must agree
    // afterwards.
    mo.JP1.setUpdateObject(&mo.QueryUpdate);
    EXPECT_EQ(mo.All.updateObject(), nullptr);
    EXPECT_EQ(mo.QueryUpdate.dataSet(), &mo.JP1);
}

TEST(TableFileTest, AFileThatIsNotATableIsReportedAndLeftAlone) {
    TableDir dir;
    {
        std::ofstream out(dir.tablePath(), std::ios::binary);
        out << "not a table file at all, just some text that happens to be here";
    }
    const auto before = std::filesystem::file_size(dir.tablePath());
    Query q;
    q.sql = "SELECT * FROM Passwd.db";
    q.setTable(&dir.table());
    EXPECT_THROW(q.open(), NotATableFile);
    EXPECT_FALSE(q.active());
    // An unchanged size shows that the failed open did not write a table into the foreign file.
    EXPECT_EQ(std::filesystem::file_size(dir.tablePath()), before);
}

TEST(TableFileTest, AMissingFileIsReportedWithItsPath) {
    TableDir dir;
    Query q;
    q.sql = "SELECT * FROM \"Passwd.db\"";
    q.setTable(&dir.table());
    try {
        q.open();
        FAIL() << "opened a missing table";
    } catch (const TableFileMissing& e) {
        EXPECT_NE(std::string(e.what()).find(dir.tablePath()), std::string::npos) << e.what();
    }
    // SQLite by default creates a file that it is asked to open and doesn't find, so a failed open
    // could otherwise leave an empty one behind.
    EXPECT_FALSE(std::filesystem::exists(dir.tablePath()));
}

TEST(TableFileTest, ATableWithoutTheClusteredLayoutStillWorks) {
    TableDir dir;
    sqlite3* db = nullptr;
    sqlite3_open(dir.tablePath().c_str(), &db);
    // An ordinary rowid table, where only the name column declares a width, here 10.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE Passwd (ソフトウェア名 VARCHAR(10) PRIMARY KEY, "
                           "ユーザーID TEXT, パスワード TEXT, 作者ホームページ TEXT, "
                           "作者メールアドレス TEXT, 備考 TEXT);"
                           "INSERT INTO Passwd VALUES ('b', 'u', 'p', '', '', '');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    dir.convertPlainTable();
    AccountModule mo;
    mo.All.setTable(&dir.table());
    mo.All.open();
    mo.All.setCachedUpdates(true);
    mo.All.append();
    mo.All.field(0).setAsString("a-name-longer-than-ten");
    mo.All.applyUpdates();
    // The name is cut to "a-name-lon", ten letters, so the width comes from the column's
    // declaration in this file and is not fixed in the program.
    EXPECT_EQ(dir.rows(), (std::vector<Account>{{"a-name-lon", "", "", "", "", ""},
                                                {"b", "u", "p", "", "", ""}}));
}

TEST(TableFileTest, AQueryReadsTheTableItIsGivenWhateverItsFileIsCalled) {
    TableDir dir;
    const std::string other = dir.dir() + "other.db";
    dir.createTableAt(other, {named("x")});
    Query q;
    // In plain SQL, Passwd.db means a table "db" in a schema "Passwd"; the query has to resolve it
    // to the table. The name doesn't choose the file either: the rows come from other.db.
    q.sql = "SELECT ソフトウェア名 FROM Passwd.db";
    q.setTable(&dir.tableAt(other));
    q.open();
    EXPECT_EQ(q.field(0).asString(), "x");
}

// Notifications reach the controls that follow the data source.
struct CountingLink : DataLink {
    int dataSetChanges = 0, recordChanges = 0, updates = 0;
    void dataSetChanged() override { ++dataSetChanges; }
    void recordChanged() override { ++recordChanges; }
    void updateData() override { ++updates; }
};

TEST_F(StoreTest, BoundControlsAreToldAndWriteBeforeAPost) {
    open({named("a"), named("b")});
    CountingLink link;
    link.linkTo(&mo.Data);
    q().next();
    EXPECT_GT(link.recordChanges, 0);
    q().edit();
    q().post();
    // Exactly one request to write back, made by the post even though nothing was modified; next()
    // and edit() must not cause any.
    EXPECT_EQ(link.updates, 1);
    mo.Data.setDataSet(&mo.JP1);
    EXPECT_GT(link.dataSetChanges, 0);
    // The link is a local and goes before the fixture's mo.Data, so it is taken off while both
    // still exist.
    link.linkTo(nullptr);
}

}  // namespace
