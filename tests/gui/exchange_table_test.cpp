// Export and import against a real table, below the window: what the file holds, which
// rows an import stores, and that a failure leaves table and cache as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

#include "exchange/ExchangeError.h"
#include "exchange/ExchangeLines.h"
#include "exchange/TableExport.h"
#include "exchange/TableImport.h"
#include "exchangeui/ExchangeFile.h"
#include "store/AccountModule.h"
#include "store/DbError.h"
#include "support/FileGrowthLimit.h"
#include "support/TableFixture.h"
#include "text/Cp932.h"

namespace {

// Turns a UTF-8 literal into the Shift-JIS bytes expected in an export. The result is unwrapped
// unconditionally, so pass only text that Shift-JIS can hold.
std::string sjis(const std::string& utf8) {
    return cp932::fromUtf8(utf8).value();
}

class ExchangeTable : public testing::Test {
  protected:
    // The table has to exist on disk before the module is pointed at its directory and opened.
    // Tests that must change the table before it is opened go through these steps themselves.
    void open(const std::vector<Account>& rows) {
        dir.createTable(rows);
        module.All.setDatabaseName(dir.dir());
        module.All.Open();
    }
    // Goes through the two steps of an import that come before storing: split the text into
    // records, then fit them to the table. Nothing is written here, and tests call open() or open
    // the table themselves first.
    std::vector<tableimport::ImportRow> plan(const std::string& utf8) {
        return tableimport::planRows(exchangelines::readRecords(utf8), module.All);
    }
    // The error a step throws; "" when it throws none.
    template <class Fn>
    static std::string errorOf(Fn fn) {
        // Comparing the result with an expected message also fails when nothing was thrown,
        // because "" never equals that message. An exception not derived from std::exception
        // passes through and fails the test.
        try {
            fn();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    // Declared before the module so that it is destroyed after it: the table's directory outlives
    // the module that has the table open.
    TableDir dir;
    AccountModule module;
};

TEST_F(ExchangeTable, ExportWritesEveryRowInTableOrder) {
    open({{"banana", "id2", "pw2", "http://b.jp/", "b@b.jp", "memo"},
          {"Apple", "id1", "p w", "", "", "line1\r\nline2"},
          {"あさひ", "", "", "", "", ""}});
    const std::string bytes = tableexport::exportText(module.All);
    // The rows were given as banana, Apple, あさひ, so the order they were handed over in is not the
    // order of the file. Each of the six fields is followed by a comma, the last one too. The
    // space in "p w" and the line break in the memo are what bring the quotes.
    EXPECT_EQ(bytes,
              "Apple,id1,\"p w\",,,\"line1\r\nline2\",\r\n"
              "banana,id2,pw2,http://b.jp/,b@b.jp,memo,\r\n" +
                  sjis("あさひ") + ",,,,,,\r\n");
}

TEST_F(ExchangeTable, ExportOfPlainValuesGivesOneLineOfSixCommasPerRow) {
    std::vector<Account> rows;
    // Rows 0, 3, 6 and so on up to 39 get an empty user ID, so the comma count is checked with
    // that field both empty and filled.
    for (int i = 0; i < 40; ++i)
        rows.push_back({"name" + std::to_string(i), i % 3 ? "id" : "", "ﾊﾟｽ", "", "漢字", ""});
    open(rows);
    const std::string bytes = tableexport::exportText(module.All);
    size_t lines = 0;
    for (size_t start = 0; start < bytes.size(); ++lines) {
        const size_t end = bytes.find("\r\n", start);
        // This has to stop the test and not just record a failure: npos + 2 wraps round to 1, and
        // the loop would start again near the front of the text.
        ASSERT_NE(end, std::string::npos) << "last line without CR LF";
        const std::string line = bytes.substr(start, end - start);
        // Counting bytes is sound in Shift-JIS, because the second byte of a two-byte character is
        // 0x40 or higher and so can't be a comma, CR or LF.
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), 6) << line;
        EXPECT_EQ(line.back(), ',');
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
        start = end + 2;
    }
    EXPECT_EQ(lines, rows.size());
}

TEST_F(ExchangeTable, ExportOfAnEmptyTableIsAnEmptyFile) {
    open({});
    EXPECT_EQ(tableexport::exportText(module.All), "");
}

TEST_F(ExchangeTable, OneWayCharactersAreWrittenInTheirWindowsForms) {
    // The expected bytes are spelled out instead of built with sjis(), so the conversion is not
    // checked against itself.
    const struct {
        const char* value;
        const char* bytes;
    } cases[] = {
        {"〜", "\x81\x60"}, {"¥", "\x5c"},     {"−", "\x81\x7c"}, {"—", "\x81\x5c"},
        {"‖", "\x81\x61"},  {"¢", "\x81\x91"}, {"£", "\x81\x92"}, {"¬", "\x81\xca"},
    };
    std::vector<Account> rows;
    for (const auto& c : cases)
        rows.push_back({std::string("n") + c.value, c.value, "", "", "", ""});
    open(rows);
    const std::string bytes = tableexport::exportText(module.All);
    // Each value also occurs in its row's name, but there an "n" stands before it. With a comma on
    // both sides, the search matches just the user ID field, and only when it is written without
    // quotes.
    for (const auto& c : cases)
        EXPECT_NE(bytes.find(std::string(",") + c.bytes + ","), std::string::npos) << c.value;
}

TEST_F(ExchangeTable, CharactersShiftJisCannotHoldStopTheExport) {
    // The bad character sits in a different field each time: memo, user ID, and the name itself,
    // which the message still quotes in full. The first and last lie above U+FFFF, so the message
    // must give the whole code point and not half of a surrogate pair.
    const struct {
        Account row;
        const char* message;
    } cases[] = {
        {{"Smile", "", "", "", "", "ok 😀"},
         "「Smile」の備考に、Shift-JISで書けない文字「😀」(U+1F600)があります"},
        {{"Bar", "a¦b", "", "", "", ""},
         "「Bar」のユーザーIDに、Shift-JISで書けない文字「¦」(U+00A6)があります"},
        {{"𠮷野家", "", "", "", "", ""},
         "「𠮷野家」のソフトウェア名に、Shift-JISで書けない文字「𠮷」(U+20BB7)があります"},
    };
    for (const auto& c : cases) {
        // Each case gets its own table and module, because the fixture holds just one of each. The
        // harmless row "fine" beside the bad one shows that the message names the right row.
        TableDir own;
        own.createTable({named("fine"), c.row});
        AccountModule m;
        m.All.setDatabaseName(own.dir());
        m.All.Open();
        EXPECT_EQ(errorOf([&] { tableexport::exportText(m.All); }), c.message);
    }
}

TEST_F(ExchangeTable, ANulInAValueStopsTheExport) {
    open({named("x")});
    // The value is changed through a separate SQLite handle, so the module is closed first and
    // reopened afterwards to read the new value.
    module.All.Close();
    dir.change([](sqlite3* db) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "UPDATE Passwd SET 備考 = ?", -1, &stmt, nullptr);
        // The length 3 is given explicitly, for a, NUL and b; with -1 SQLite would stop at the NUL
        // and store just "a". SQLITE_STATIC is enough because the literal outlives the statement.
        sqlite3_bind_text(stmt, 1, "a\0b", 3, SQLITE_STATIC);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
    });
    module.All.Open();
    EXPECT_EQ(errorOf([&] { tableexport::exportText(module.All); }),
              "「x」の備考に、書き出せない文字(U+0000)があります");
}

TEST_F(ExchangeTable, RecordsBecomeRows) {
    open({});
    const std::string longName(120, 'n');
    using Rows = std::vector<std::pair<int, std::vector<std::string>>>;
    const struct {
        std::string text;
        Rows rows;
    } cases[] = {
        {"a,b,c\r\n\r\n,,,,,,\r\n" + longName + ",x\r\n",
         {{1, {"a", "b", "c", "", "", ""}},
          {3, {"", "", "", "", "", ""}},
          {4, {std::string(100, 'n'), "x", "", "", "", ""}}}},
        // Only an empty last line adds a row, with every field empty.
        {"z,\r\n\r\n", {{1, {"z", "", "", "", "", ""}}, {2, {"", "", "", "", "", ""}}}},
        {"\r\n\r\nz,\r\n", {{3, {"z", "", "", "", "", ""}}}},
    };
    for (const auto& c : cases) {
        Rows got;
        for (const auto& r : plan(c.text)) got.emplace_back(r.line, r.values);
        EXPECT_EQ(got, c.rows) << c.text;
    }
}

TEST_F(ExchangeTable, RecordsTheTableWouldRefuseNameTheirLine) {
    open({named("stored")});
    const std::string name100(100, 'n');
    // Index 6 is the seventh field, counted from 0. In the second case it comes from "5 6", where
    // the unquoted space separates fields just as a comma does. The two 101-character names differ
    // in their last character alone, so they become equal once cut to 100. In ",1,\r\n\r\n" the
    // empty last line adds a second row with an empty name.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"a,\r\nb,1,2,3,4,5,6,\r\n", "2行目: ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (6)"},
        {"a,\r\n\"x,y\",1,2,3,4,5 6\r\n", "2行目: ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (6)"},
        {"a,\r\nb,\r\n a ,x,\r\n", "3行目: ソフトウェア名「a」が1行目と重複しています"},
        {",1,\r\n\r\n", "2行目: ソフトウェア名「」が1行目と重複しています"},
        {name100 + "x,\r\n" + name100 + "y,\r\n",
         "2行目: ソフトウェア名「" + name100 + "」が1行目と重複しています"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf([&] { plan(c.text); }), c.message) << c.text;

    // Planning accepts a name that is already in the table; checkNotStored() is the separate step
    // that refuses it.
    const auto rows = plan("new,\r\nstored,\r\n");
    EXPECT_EQ(errorOf([&] { tableimport::checkNotStored(rows, module.All); }),
              "2行目: ソフトウェア名「stored」はすでに登録されています");
}

TEST_F(ExchangeTable, ReplaceAndAdd) {
    open({named("old1"), named("old2")});
    // With false the old rows stay beside the new ones; with true they are deleted first.
    tableimport::store(module.All, plan("new1,a,\r\nnew2,b,\r\n"), false);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"new1", "new2", "old1", "old2"}));
    tableimport::store(module.All, plan("only,x,y,z,w,v\r\n"), true);
    EXPECT_EQ(dir.rows(), (std::vector<Account>{{"only", "x", "y", "z", "w", "v"}}));
    EXPECT_TRUE(module.All.Active());
    EXPECT_EQ(module.All.RecordCount(), 1);
    EXPECT_FALSE(module.All.UpdatesPending());
    // Empty text plans no rows, and replacing with no rows leaves an empty table.
    tableimport::store(module.All, plan(""), true);
    EXPECT_TRUE(dir.rows().empty());
}

// Each deletion and each new row is reported as it goes into the cache and again as it
// is written, so the bar runs once from start to end.
TEST_F(ExchangeTable, ProgressCoversFillingAndWriting) {
    open({named("old1"), named("old2")});
    std::vector<std::pair<int, int>> reported;
    // Two deletions and three new rows are five changes. Each is reported twice, which makes the
    // ten steps expected below.
    tableimport::store(module.All, plan("x,\r\ny,\r\nz,\r\n"), true,
                       [&](int done, int total) { reported.emplace_back(done, total); });
    std::vector<std::pair<int, int>> expected;
    for (int step = 1; step <= 10; ++step) expected.emplace_back(step, 10);
    EXPECT_EQ(reported, expected);
    // The callback refers to this test's local vector, so it must not stay behind in the module
    // after the import.
    EXPECT_FALSE(module.All.OnApplyProgress);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"x", "y", "z"}));
}

// The engine refuses one row in the middle of the batch: nothing of the batch stays,
// neither in the table nor in the cache.
TEST_F(ExchangeTable, AFailingWriteLeavesTableAndCacheAsBefore) {
    // The steps of open() are written out here so that the refusal is in place before the module
    // opens the table.
    const std::vector<Account> before = {named("keep1"), named("keep2"), named("keep3")};
    dir.createTable(before);
    dir.refuseInsertsOf("boom");
    module.All.setDatabaseName(dir.dir());
    module.All.Open();

    for (bool replace : {true, false}) {
        // "boom" is third of four, so the batch has rows both before and after the one refused.
        const auto rows = plan("a,\r\nb,\r\nboom,\r\nc,\r\n");
        EXPECT_EQ(errorOf([&] { tableimport::store(module.All, rows, replace); }), "boom refused");
        EXPECT_EQ(dir.rows(), before) << replace;
        EXPECT_TRUE(module.All.Active());
        EXPECT_EQ(module.All.State(), TDataSetState::Browse);
        EXPECT_FALSE(module.All.UpdatesPending());
        EXPECT_EQ(module.All.RecordCount(), 3);
        // Whatever is applied next stores only its own change.
        module.All.Append();
        // Had anything of the failed batch stayed in the cache, this apply would write it too, and
        // a, b or c would turn up among the names.
        module.All.Fields(0).setAsString("later");
        module.All.ApplyUpdates();
        module.All.CommitUpdates();
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"keep1", "keep2", "keep3", "later"}));
        // Removes the row just appended, on which the cursor still stands. The second pass, with
        // replace false, again expects exactly the three rows in before.
        module.All.Delete();
        module.All.ApplyUpdates();
        module.All.CommitUpdates();
        module.All.Close();
        module.All.Open();
    }
}

class ExchangeFileWrite : public testing::Test {
  protected:
    QString path(const char* name) const { return temp.filePath(QString::fromUtf8(name)); }
    static std::string contents(const QString& file) {
        QFile f(file);
        // "<missing>" keeps a file that can't be opened apart from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
    }
    // Hidden files are listed too, so that a leftover temporary file whose name starts with a dot
    // would show up.
    QStringList entries() const { return QDir(temp.path()).entryList(QDir::Files | QDir::Hidden); }
    QTemporaryDir temp;
};

TEST_F(ExchangeFileWrite, ReplacesAnExistingFileWhole) {
    const QString target = path("list.txt");
    // The first text is the longer one: if the second were merely written over its start, the old
    // tail would remain and show.
    exchangefile::writeReplacing(target, "old text that is longer\r\n");
    exchangefile::writeReplacing(target, "new\r\n");
    EXPECT_EQ(contents(target), "new\r\n");
    EXPECT_EQ(entries(), QStringList{"list.txt"});
}

TEST_F(ExchangeFileWrite, ANewFileIsForItsOwnerAndAReplacedOneKeepsItsPermissions) {
    // Owner, group and others; the "user" flags only repeat the owner's here.
    const auto mode = [](const QString& file) { return QFile::permissions(file) & 0x7077; };
    const QString fresh = path("fresh.txt");
    exchangefile::writeReplacing(fresh, "x");
    EXPECT_EQ(mode(fresh), QFile::ReadOwner | QFile::WriteOwner);

    const QString shared = path("shared.txt");
    exchangefile::writeReplacing(shared, "x");
    const auto chosen = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    QFile::setPermissions(shared, chosen);
    // The fresh file above came out readable by its owner alone, so the wider permissions survive
    // here only if they are carried over from the file being replaced.
    exchangefile::writeReplacing(shared, "y");
    EXPECT_EQ(mode(shared), chosen);
}

TEST_F(ExchangeFileWrite, AFileThatCannotBeMadeIsNamed) {
    exchangefile::writeReplacing(path("plain"), "x");
    // "plain" is a regular file, so nothing can be created beneath it, whatever rights the user
    // running the test has.
    const QString inside = path("plain") + "/list.txt";
    try {
        exchangefile::writeReplacing(inside, "data");
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.what(), "ﾌｧｲﾙ " + inside.toStdString() + " を作成できません");
    }
}

// The disk fills up part-way: the file that was there stays as it was, and no
// half-written file is left beside it.
TEST_F(ExchangeFileWrite, AFailedWriteKeepsTheOldFile) {
    const QString target = path("list.txt");
    exchangefile::writeReplacing(target, "the old list\r\n");
    std::string error;
    try {
        // 100000 bytes can't fit within the limit of 4096. The object's scope ends with the try
        // block, so it is gone before the old file is read back.
        FileGrowthLimit disk(4096);
        exchangefile::writeReplacing(target, std::string(100000, 'x'));
    } catch (const EDatabaseError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "ｽﾄﾘｰﾑへの書き込みｴﾗｰ");
    EXPECT_EQ(contents(target), "the old list\r\n");
    EXPECT_EQ(entries(), QStringList{"list.txt"});
}

TEST_F(ExchangeFileWrite, ReadingAFileThatIsNotThere) {
    const QString missing = path("none.txt");
    // A directory exists but can't be read as a file; it has to give the same message as a missing
    // path.
    for (const QString& p : {missing, temp.path()}) {
        try {
            exchangefile::readWhole(p);
            // Records the failure without leaving the test, so the second path is still tried.
            ADD_FAILURE() << p.toStdString();
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.what(), "ﾌｧｲﾙ " + p.toStdString() + " は開けません");
        }
    }
}

}  // namespace
