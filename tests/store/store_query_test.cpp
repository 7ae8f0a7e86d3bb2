#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "store/AccountModule.h"
#include "store/DbError.h"
#include "store/TDataLink.h"
#include "store/TDataSource.h"
#include "store/TQuery.h"
#include "support/TableFixture.h"

namespace {

// The whole table through the data module's own query and update statements.
class StoreTest : public testing::Test {
  protected:
    void open(const std::vector<Account>& rows) {
        dir.createTable(rows);
        q().setDatabaseName(dir.dir());
        q().Open();
    }
    TQuery& q() { return mo.All; }
    void set(int field, const std::string& text) { q().Fields(field).setAsString(text); }
    // Makes the row with this name current.
    void go(const std::string& name) {
        for (q().First();; q().Next()) {
            if (q().Fields(0).AsString() == name) return;
            ASSERT_FALSE(q().Eof()) << name << " not found";
        }
    }
    std::string errorOf(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const EDatabaseError& e) {
            return e.what();
        }
        return "no error";
    }

    TableDir dir;
    AccountModule mo;
};

TEST_F(StoreTest, OpenListsRowsSortedByName) {
    open({named("b"), named("あ"), named("A"), named("a")});
    ASSERT_EQ(q().RecordCount(), 4);
    std::vector<std::string> names;
    for (q().First();; q().Next()) {
        names.push_back(q().FieldByName("ソフトウェア名").AsString());
        if (q().Eof()) break;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b", "あ"}));
    EXPECT_EQ(q().FieldCount(), 6);
    EXPECT_EQ(q().FieldName(5), "備考");
}

TEST_F(StoreTest, CachedChangesAreStoredInTheOrderMade) {
    // Renaming "old" to "gone" only works after "gone" has been deleted.
    open({named("gone"), named("old")});
    q().setCachedUpdates(true);
    go("gone");
    q().Delete();
    go("old");
    q().Edit();
    set(0, "gone");
    set(2, "secret");
    q().Post();
    q().Append();
    set(0, "new");
    q().ApplyUpdates();
    q().CommitUpdates();
    EXPECT_EQ(dir.rows(), (std::vector<Account>{{"gone", "", "secret", "", "", ""}, named("new")}));
    EXPECT_FALSE(q().UpdatesPending());
}

TEST_F(StoreTest, NothingIsStoredBeforeApplyUpdates) {
    open({named("keep")});
    q().setCachedUpdates(true);
    q().Delete();
    q().Append();
    set(0, "added");
    q().Post();
    EXPECT_EQ(dir.names(), std::vector<std::string>{"keep"});
    q().Close();  // drops the cache
    q().Open();
    EXPECT_EQ(q().RecordCount(), 1);
    EXPECT_FALSE(q().UpdatesPending());
}

TEST_F(StoreTest, AppendPostsAModifiedRowAndDropsAnUntouchedOne) {
    open({});
    q().setCachedUpdates(true);
    q().Append();
    set(0, "first");
    q().Append();  // posts "first"
    q().Append();  // drops the untouched row
    set(0, "second");
    q().ApplyUpdates();
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(StoreTest, EditOnAnEmptyResultBeginsANewRow) {
    open({});
    q().setCachedUpdates(true);
    q().Edit();
    EXPECT_EQ(q().State(), TDataSetState::Insert);
    set(0, "fresh");
    q().ApplyUpdates();
    EXPECT_EQ(dir.names(), std::vector<std::string>{"fresh"});
}

TEST_F(StoreTest, EditWhileEditingDoesNothing) {
    open({named("x")});
    q().Edit();
    set(1, "typed");
    q().Edit();
    EXPECT_EQ(q().Fields(1).AsString(), "typed");
    EXPECT_TRUE(q().Modified());
}

TEST_F(StoreTest, DeleteCancelsARowBeingInsertedAndFailsOnAnEmptyResult) {
    open({});
    q().setCachedUpdates(true);
    q().Append();
    set(0, "draft");
    q().Delete();
    EXPECT_EQ(q().State(), TDataSetState::Browse);
    EXPECT_EQ(q().RecordCount(), 0);
    EXPECT_EQ(errorOf([&] { q().Delete(); }), dbtext::kEmptyDataset);
}

TEST_F(StoreTest, ModifyFindsTheRowByItsOldName) {
    open({{"apple", "id", "pw", "hp", "mail", "memo"}, named("banana")});
    q().setCachedUpdates(true);
    go("apple");
    q().Edit();
    set(0, "cherry");
    q().ApplyUpdates();
    EXPECT_EQ(dir.rows(), (std::vector<Account>{named("banana"),
                                                {"cherry", "id", "pw", "hp", "mail", "memo"}}));
}

TEST_F(StoreTest, EditingACachedInsertUpdatesTheInsert) {
    open({});
    q().setCachedUpdates(true);
    q().Append();
    set(0, "taken?");
    q().Post();
    q().Edit();
    set(0, "final");
    q().ApplyUpdates();
    EXPECT_EQ(dir.names(), std::vector<std::string>{"final"});
}

TEST_F(StoreTest, AFailedBatchStoresNothingAndKeepsTheCacheForARetry) {
    open({named("a"), named("dup")});
    q().setCachedUpdates(true);
    go("a");
    q().Delete();
    q().Append();
    set(0, "ok");
    q().Append();
    set(0, "dup");  // already stored: the key refuses it
    const std::string error = errorOf([&] { q().ApplyUpdates(); });
    EXPECT_EQ(error, dbtext::kDuplicateName);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a", "dup"}));
    EXPECT_TRUE(q().UpdatesPending());

    // Correct the refused row and try again: the whole batch goes in.
    q().Edit();
    set(0, "unique");
    q().ApplyUpdates();
    q().CommitUpdates();
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"dup", "ok", "unique"}));
}

TEST_F(StoreTest, AChangeThatTouchesNoRowFailsTheBatch) {
    open({named("here"), named("vanishing")});
    q().setCachedUpdates(true);
    go("here");
    q().Delete();
    go("vanishing");
    q().Edit();
    set(1, "changed");
    q().Post();
    // Another writer removes the row meanwhile.
    AccountModule other;
    other.All.setDatabaseName(dir.dir());
    other.All.Open();
    other.All.setCachedUpdates(true);
    other.All.Last();
    other.All.Delete();
    other.All.ApplyUpdates();

    EXPECT_EQ(errorOf([&] { q().ApplyUpdates(); }), dbtext::kRowNotFound);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"here"});
}

TEST_F(StoreTest, WithoutTheCacheAPostIsStoredAtOnce) {
    open({});
    q().Append();
    set(0, "direct");
    q().Post();
    EXPECT_EQ(dir.names(), std::vector<std::string>{"direct"});
    q().Delete();
    EXPECT_TRUE(dir.names().empty());
}

TEST_F(StoreTest, FieldTextIsCutToTheColumnWidthWithoutSplittingACharacter) {
    open({});
    q().Append();
    // ユーザーID holds 100 Shift-JIS bytes: 99 ASCII letters leave room for one byte only.
    set(1, std::string(99, 'x') + "漢");
    EXPECT_EQ(q().Fields(1).AsString(), std::string(99, 'x'));
    set(1, std::string(98, 'x') + "漢字");
    EXPECT_EQ(q().Fields(1).AsString(), std::string(98, 'x') + "漢");
    set(1, std::string(99, 'x') + "ｱｲ");  // half-width kana take one byte
    EXPECT_EQ(q().Fields(1).AsString(), std::string(99, 'x') + "ｱ");
    EXPECT_EQ(q().Fields(1).Size(), 100);
}

TEST_F(StoreTest, ErrorsCarryTheirFixedTexts) {
    open({named("x")});
    struct Case {
        const char* what;
        std::function<void()> action;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"write outside edit", [&] { set(0, "y"); }, dbtext::kNotEditing},
        {"post outside edit", [&] { q().Post(); }, dbtext::kNotEditing},
        {"apply without cache", [&] { q().ApplyUpdates(); }, dbtext::kNotCached},
        {"field past the last", [&] { q().Fields(6); }, "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (6)"},
        {"directory while open", [&] { q().setDatabaseName("/elsewhere/"); }, dbtext::kOpenDataset},
        {"first when closed",
         [&] {
             q().Close();
             q().First();
         },
         dbtext::kClosedDataset},
        {"append when closed", [&] { q().Append(); }, dbtext::kClosedDataset},
        {"count when closed", [&] { q().RecordCount(); }, dbtext::kClosedDataset},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.action), c.error) << c.what;
}

TEST_F(StoreTest, CloseDropsARowBeingEdited) {
    open({named("x")});
    q().Edit();
    set(0, "y");
    q().Close();
    q().Open();
    EXPECT_EQ(q().Fields(0).AsString(), "x");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"x"});
}

TEST_F(StoreTest, AnUpdateObjectServesOneQuery) {
    EXPECT_EQ(mo.QueryUpdate.DataSet(), &mo.All);
    mo.JP1.setUpdateObject(&mo.QueryUpdate);
    EXPECT_EQ(mo.All.UpdateObject(), nullptr);
    EXPECT_EQ(mo.QueryUpdate.DataSet(), &mo.JP1);
}

TEST(TableFileTest, AFileThatIsNotATableIsReportedAndLeftAlone) {
    TableDir dir;
    {
        std::ofstream out(dir.tablePath(), std::ios::binary);
        out << "not a table file at all, just some text that happens to be here";
    }
    const auto before = std::filesystem::file_size(dir.tablePath());
    TQuery q;
    q.SQL = "SELECT * FROM Passwd.db";
    q.setDatabaseName(dir.dir());
    EXPECT_THROW(q.Open(), EDatabaseError);
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(std::filesystem::file_size(dir.tablePath()), before);
}

TEST(TableFileTest, AMissingFileIsReportedWithItsPath) {
    TableDir dir;
    TQuery q;
    q.SQL = "SELECT * FROM \"Passwd.db\"";
    q.setDatabaseName(dir.dir());
    try {
        q.Open();
        FAIL() << "opened a missing table";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find(dir.tablePath()), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.tablePath()));
}

TEST(TableFileTest, ATableWithoutTheClusteredLayoutStillWorks) {
    TableDir dir;
    sqlite3* db = nullptr;
    sqlite3_open(dir.tablePath().c_str(), &db);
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
    mo.All.setDatabaseName(dir.dir());
    mo.All.Open();
    mo.All.setCachedUpdates(true);
    mo.All.Append();
    mo.All.Fields(0).setAsString("a-name-longer-than-ten");
    mo.All.ApplyUpdates();
    EXPECT_EQ(dir.rows(), (std::vector<Account>{{"a-name-lon", "", "", "", "", ""},
                                                {"b", "u", "p", "", "", ""}}));
}

TEST(TableFileTest, ADatabaseNameMayNameATableFileDirectly) {
    TableDir dir;
    const std::string other = dir.dir() + "other.db";
    dir.createTableAt(other, {named("x")});
    TQuery q;
    q.SQL = "SELECT ソフトウェア名 FROM Passwd.db";
    q.setDatabaseName(other);
    q.Open();
    EXPECT_EQ(q.Fields(0).AsString(), "x");
}

// Notifications reach the controls that follow the data source.
struct CountingLink : TDataLink {
    int dataSetChanges = 0, recordChanges = 0, updates = 0;
    void DataSetChanged() override { ++dataSetChanges; }
    void RecordChanged() override { ++recordChanges; }
    void UpdateData() override { ++updates; }
};

TEST_F(StoreTest, BoundControlsAreToldAndWriteBeforeAPost) {
    open({named("a"), named("b")});
    CountingLink link;
    link.linkTo(&mo.Data);
    q().Next();
    EXPECT_GT(link.recordChanges, 0);
    q().Edit();
    q().Post();
    EXPECT_EQ(link.updates, 1);
    mo.Data.setDataSet(&mo.JP1);
    EXPECT_GT(link.dataSetChanges, 0);
    link.linkTo(nullptr);
}

}  // namespace
