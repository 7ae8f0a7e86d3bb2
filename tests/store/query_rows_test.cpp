// After every kind of write the list must show exactly what running the query again
// would show, and the close and open that end each command must not run it again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <functional>

#include "RandomTable.h"
#include "exchange/ImportPlan.h"
#include "exchange/TableImport.h"
#include "store/AccountModule.h"

namespace {

using randomtable::difference;
using randomtable::Layout;
using randomtable::Rows;

// Reading statements run on a connection while it lives.
class ReadCounter {
  public:
    explicit ReadCounter(sqlite3* db) : db_(db) {
        sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &count, this);
    }
    ~ReadCounter() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    int reads = 0;

  private:
    static int count(unsigned, void* self, void*, void* sql) {
        if (std::strncmp(static_cast<const char*>(sql), "SELECT", 6) == 0)
            ++static_cast<ReadCounter*>(self)->reads;
        return 0;
    }
    sqlite3* db_;
};

class WriteContext {
  public:
    // made counts the names made so far, so that every name is new to the table.
    WriteContext(Query& q, int& made) : q(q), made_(made), rng_(made) {}
    Query& q;

    // A name of its own; like: the same first character as that row's name.
    std::string name(int like = -1) {
        std::string first = randomtable::name(rng_);
        if (like >= 0 && like < q.shownRowCount()) {
            const std::string other(q.shownText(like, 0));
            const size_t length = other.empty() ? 0 : firstLength(other[0]);
            first = other.substr(0, length) + first;
        }
        return first + "#" + std::to_string(++made_);
    }
    int someRow() { return static_cast<int>(rng_() % std::max(1, q.shownRowCount())); }

    void add(const std::string& name) {
        q.append();
        q.field(0).setAsString(name);
        q.field(1).setAsString("added");
    }
    void rename(int row, const std::string& name) {
        q.moveTo(row);
        q.edit();
        q.field(0).setAsString(name);
        q.field(2).setAsString("renamed");
        q.post();
    }
    void apply() {
        q.applyUpdates();
        q.commitUpdates();
    }
    ImportPlan importRows(int count) {
        ImportPlan rows;
        for (int i = 0; i < count; ++i)
            rows.addRow(i + 1, {name(i % 3 == 0 ? someRow() : -1), "i", "p", "h", "m", ""});
        return rows;
    }

  private:
    static size_t firstLength(char lead) {
        const auto c = static_cast<unsigned char>(lead);
        return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }
    int& made_;
    std::mt19937 rng_;
};

struct Write {
    const char* what;
    std::function<void(WriteContext&)> run;
};

const std::vector<Write>& writes() {
    static const std::vector<Write> all = {
        {"add a name of this tab",
         [](WriteContext& w) {
             w.add(w.name(w.someRow()));
             w.apply();
         }},
        {"add a name of any tab",
         [](WriteContext& w) {
             w.add(w.name());
             w.apply();
         }},
        {"add a name late in the order",
         [](WriteContext& w) {
             w.add("\xEF\xBE\x9D" + w.name());  // half-width ﾝ
             w.apply();
         }},
        {"change a field",
         [](WriteContext& w) {
             w.q.moveTo(w.someRow());
             w.q.edit();
             w.q.field(3).setAsString("http://changed/");
             w.apply();
         }},
        {"rename within the tab",
         [](WriteContext& w) {
             const int row = w.someRow();
             w.rename(row, w.name(row));
             w.apply();
         }},
        {"rename to any tab",
         [](WriteContext& w) {
             w.rename(w.someRow(), w.name());
             w.apply();
         }},
        {"rename to a name past every other",
         [](WriteContext& w) {
             w.rename(w.someRow(), "\xF4\x8F\xBF\xBF" + w.name());  // U+10FFFF
             w.apply();
         }},
        {"delete a row",
         [](WriteContext& w) {
             w.q.moveTo(w.someRow());
             w.q.deleteRecord();
             w.apply();
         }},
        {"delete the last row read",
         [](WriteContext& w) {
             w.q.moveTo(w.q.shownRowCount() - 1);
             w.q.deleteRecord();
             w.apply();
         }},
        {"several changes in one batch",
         [](WriteContext& w) {
             w.q.moveTo(w.someRow());
             w.q.deleteRecord();
             w.rename(w.someRow(), w.name(w.someRow()));
             w.add(w.name(0));
             w.add(w.name());
             w.apply();
         }},
        {"a change without the cache",
         [](WriteContext& w) {
             w.q.setCachedUpdates(false);
             w.add(w.name(w.someRow()));
             w.q.post();
             w.rename(w.someRow(), w.name());
             w.q.deleteRecord();
             w.q.setCachedUpdates(true);
         }},
        {"import adding rows",
         [](WriteContext& w) { tableimport::store(w.q, w.importRows(60), false); }},
        {"import replacing the rows",
         [](WriteContext& w) { tableimport::store(w.q, w.importRows(150), true); }},
    };
    return all;
}

class ShownAfterWrites : public testing::TestWithParam<Layout> {};

TEST_P(ShownAfterWrites, ListEqualsAFreshQueryAndIsNotReadAgain) {
    std::mt19937 rng(5);
    TableDir dir;
    randomtable::create(dir, GetParam(), randomtable::names(rng, 1500, false));
    int made = 0;
    for (const Write& write : writes()) {
        // A fresh module each time: the query starts with only its first rows read.
        AccountModule mo;
        for (Query* q : {&mo.All, &mo.JP1, &mo.JP2, &mo.JP11, &mo.A, &mo.M}) {
            q->setTable(&dir.table());
            q->setUpdateObject(&mo.QueryUpdate);
            q->open();
            q->setCachedUpdates(true);
            WriteContext context(*q, made);
            write.run(context);
            {
                ReadCounter counter(dir.table().table()->handle());
                q->close();
                q->open();
                EXPECT_EQ(counter.reads, 0) << q->name() << " read again after " << write.what;
            }
            EXPECT_EQ(q->recordCount(),
                      static_cast<int>(randomtable::literalOverJapaneseOrder(dir, q->sql).size()))
                << q->name() << " after " << write.what;
            EXPECT_EQ(difference(randomtable::shown(*q),
                                 randomtable::literalOverJapaneseOrder(dir, q->sql)),
                      "")
                << q->name() << " after " << write.what;
            q->close();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ShownAfterWrites,
                         testing::Values(Layout::Clustered, Layout::Plain), [](const auto& info) {
                             return info.param == Layout::Clustered ? "clustered" : "plain";
                         });

// Rows kept from before a write by anyone else are never shown again.
// More rows than the query holds at a time: kHeldParts parts, and some more.
constexpr int kManyRows = QueryRows::kPartRows * (QueryRows::kHeldParts + 3) + 17;

// Scrolling down, up and jumping about shows every row in its place, while the query
// holds no more than its few parts, dropped ones read again by name.
TEST(BoundedRows, AScrollShowsEveryRowInOrderAndHoldsAFewParts) {
    std::mt19937 rng(11);
    TableDir dir;
    randomtable::create(dir, Layout::Clustered, randomtable::names(rng, kManyRows, false));
    AccountModule mo;
    Query& q = mo.All;
    q.setTable(&dir.table());
    q.open();
    const Rows expected = randomtable::literalOverJapaneseOrder(dir, q.sql);
    ASSERT_EQ(q.recordCount(), kManyRows);
    const auto check = [&](int row, const char* when) {
        for (int c = 0; c < q.fieldCount(); ++c)
            ASSERT_EQ(q.shownText(row, c), expected[row][c]) << when << " row " << row;
        ASSERT_LE(q.heldRowParts(), QueryRows::kHeldParts) << when << " row " << row;
    };
    // The first wrong row stops the scroll.
    for (int row = 0; row < kManyRows && !HasFatalFailure(); ++row) check(row, "down");
    EXPECT_EQ(q.shownRowCount(), kManyRows);
    EXPECT_FALSE(q.canFetchMore());
    for (int row = kManyRows - 1; row >= 0 && !HasFatalFailure(); --row) check(row, "up");
    for (int i = 0; i < 200 && !HasFatalFailure(); ++i)
        check(static_cast<int>(rng() % kManyRows), "jumping");
    q.last();
    EXPECT_EQ(q.recNo(), kManyRows - 1);
    EXPECT_EQ(q.fieldText(0), expected.back()[0]);
}

// A write after a scroll to the end, when the first parts were dropped: the list is what
// a fresh query shows, and the close and open after it read nothing again.
TEST(BoundedRows, AWriteAfterAScrollToTheEndShowsWhatAFreshQueryShows) {
    std::mt19937 rng(12);
    TableDir dir;
    randomtable::create(dir, Layout::Clustered, randomtable::names(rng, kManyRows, false));
    int made = 0;
    for (const Write& write : writes()) {
        AccountModule mo;
        Query& q = mo.All;
        q.setTable(&dir.table());
        q.setUpdateObject(&mo.QueryUpdate);
        q.open();
        q.setCachedUpdates(true);
        q.last();
        ASSERT_LE(q.heldRowParts(), QueryRows::kHeldParts);
        q.first();  // its part was dropped
        WriteContext context(q, made);
        write.run(context);
        {
            ReadCounter counter(dir.table().table()->handle());
            q.close();
            q.open();
            EXPECT_EQ(counter.reads, 0) << "read again after " << write.what;
        }
        EXPECT_EQ(
            difference(randomtable::shown(q), randomtable::literalOverJapaneseOrder(dir, q.sql)),
            "")
            << "after " << write.what;
    }
}

// Closed and opened with no write between, the query reads no row it still holds, and
// only the part of a row it dropped.
TEST(BoundedRows, AReopenReadsOnlyThePartsItDropped) {
    std::mt19937 rng(13);
    TableDir dir;
    randomtable::create(dir, Layout::Clustered, randomtable::names(rng, kManyRows, false));
    AccountModule mo;
    Query& q = mo.All;
    q.setTable(&dir.table());
    q.open();
    q.last();
    q.close();
    const Rows expected = randomtable::literalOverJapaneseOrder(dir, q.sql);
    ReadCounter counter(dir.table().table()->handle());
    q.open();
    EXPECT_EQ(std::string(q.shownText(kManyRows - 1, 0)), expected.back()[0]);
    EXPECT_EQ(counter.reads, 0);
    EXPECT_EQ(std::string(q.shownText(0, 0)), expected.front()[0]);
    EXPECT_GT(counter.reads, 0);
    EXPECT_EQ(q.shownRowCount(), kManyRows);
}

TEST(KeptRows, AWriteElsewhereMakesTheNextOpenReadTheTable) {
    TableDir dir;
    dir.createTable({named("あい"), named("Apple")});
    AccountModule mo;
    Query& jp1 = mo.JP1;
    jp1.setTable(&dir.table());
    jp1.open();
    jp1.close();

    struct Case {
        const char* what;
        std::function<void()> write;
        std::vector<std::string> listed;
    };
    const std::vector<Case> cases = {
        {"a write on the connection outside the queries",
         [&] {
             dir.change([](sqlite3* db) {
                 sqlite3_exec(db, "INSERT INTO Passwd (ソフトウェア名) VALUES ('アイ')", nullptr,
                              nullptr, nullptr);
             });
         },
         {"あい", "アイ"}},
        {"another query on the same connection",
         [&] {
             mo.All.setTable(&dir.table());
             mo.All.open();
             mo.All.setCachedUpdates(true);
             mo.All.append();
             mo.All.field(0).setAsString("いす");
             mo.All.applyUpdates();
             mo.All.commitUpdates();  // All stays open: JP1's rows stay kept
         },
         {"あい", "アイ", "いす"}},
    };
    for (const Case& c : cases) {
        jp1.open();
        jp1.close();  // kept
        c.write();
        jp1.open();
        std::vector<std::string> names;
        for (const auto& row : randomtable::shown(jp1)) names.push_back(row[0]);
        EXPECT_EQ(names, c.listed) << c.what;
        jp1.close();
    }
}

// Each data module keeps the rows of its own last closed query: a close in another module
// (another window, a tool) does not take them away, and the oldest of its own does go.
TEST(KeptRows, EachModuleKeepsItsOwnLastClosedQuery) {
    TableDir dir;
    dir.createTable({named("あい"), named("Apple"), named("かき")});
    const auto reopenReads = [&](Query& q) {
        ReadCounter counter(dir.table().table()->handle());
        q.open();
        const int reads = counter.reads;
        q.close();
        return reads;
    };
    AccountModule first, second;
    for (Query* q : {&first.JP1, &first.JP2, &second.All}) {
        q->setTable(&dir.table());
        q->open();
    }
    first.JP2.close();
    first.JP1.close();   // first's kept rows: JP1's; JP2's go
    second.All.close();  // second's kept rows: All's
    EXPECT_EQ(reopenReads(first.JP1), 0);
    EXPECT_EQ(reopenReads(second.All), 0);
    EXPECT_GT(reopenReads(first.JP2), 0);

    // A query outside any module keeps nothing to show again.
    Query alone;
    alone.sql = first.All.sql;
    alone.setTable(&dir.table());
    alone.open();
    alone.close();
    EXPECT_GT(reopenReads(alone), 0);
}

}  // namespace
