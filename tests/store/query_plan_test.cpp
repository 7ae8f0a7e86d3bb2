// The index queries run by plan must give exactly what their literal texts' conditions
// give over the Japanese order (each name taken with its first character in its base form,
// see RandomTable.h): the same rows, in the same order, on random tables in every layout a
// table file may have.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <thread>

#include "RandomTable.h"
#include "store/AccountModule.h"
#include "store/QueryPlan.h"
#include "store/ResultReader.h"
#include "store/RowBlock.h"

namespace {

using randomtable::difference;
using randomtable::Layout;
using randomtable::Rows;

std::vector<Query*> everyQuery(AccountModule& mo) {
    std::vector<Query*> queries = {&mo.All, &mo.JP11};
    for (Query* q : mo.kanaRowQueries()) queries.push_back(q);
    for (Query* q : mo.letterQueries()) queries.push_back(q);
    return queries;
}

struct LayoutCase {
    Layout layout;
    const char* what;
    bool paged;  // whether the table lets the rows be read a part at a time
};

class EquivalentPlans : public testing::TestWithParam<LayoutCase> {};

TEST_P(EquivalentPlans, EveryQueryGivesTheLiteralRowsInTheLiteralOrder) {
    std::mt19937 rng(20240601 + static_cast<int>(GetParam().layout));
    // Small tables put every edge close together; large ones make the rows come in
    // several reads, each going on from the last key.
    for (int size : {300, 300, 300, 300, 300, 300, 2500, 4000}) {
        TableDir dir;
        randomtable::create(dir, GetParam().layout, randomtable::names(rng, size));
        AccountModule mo;
        for (Query* q : everyQuery(mo)) {
            q->setTable(&dir.table());
            q->open();
            const Rows expected = randomtable::literalOverJapaneseOrder(dir, q->sql);
            EXPECT_EQ(q->recordCount(), static_cast<int>(expected.size())) << q->name();
            EXPECT_EQ(difference(randomtable::shown(*q), expected), "")
                << q->name() << " on " << size << " rows";
            q->close();
        }
        const ResultReader reader(dir.table().table(), sqltext::resolveTableName(mo.JP1.sql),
                                  mo.JP1.sql);
        EXPECT_NE(reader.plan(), nullptr);
        EXPECT_EQ(reader.paged(), GetParam().paged);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, EquivalentPlans,
                         testing::Values(LayoutCase{Layout::Clustered, "clustered", true},
                                         LayoutCase{Layout::Plain, "plain", true},
                                         LayoutCase{Layout::Unkeyed, "unkeyed", false}),
                         [](const auto& info) { return std::string(info.param.what); });

// A plan says which names belong to its result without asking the table; it must say
// what the literal text's condition says of the name in its base form, for every
// character a name may begin with.
TEST(QueryPlanMembership, AgreesWithTheLiteralConditionForEveryFirstCharacter) {
    TableDir dir;
    std::vector<randomtable::Name> names{{""}};
    for (char32_t c : randomtable::characters()) {
        names.push_back({randomtable::utf8(c)});
        names.push_back({randomtable::utf8(c) + "x"});
    }
    randomtable::create(dir, Layout::Clustered, names);
    AccountModule mo;
    for (Query* q : everyQuery(mo)) {
        const QueryPlan* plan = QueryPlan::forSql(q->sql);
        ASSERT_NE(plan, nullptr) << q->name();
        std::set<std::string> listed;
        for (const auto& row : randomtable::literalOverJapaneseOrder(dir, q->sql))
            listed.insert(row[0]);
        for (const auto& name : names)
            EXPECT_EQ(plan->contains(name.text), listed.count(name.text) == 1)
                << q->name() << " '" << name.text << "'";
    }
}

TEST(QueryPlanMembership, OnlyTheModuleTextsHavePlans) {
    AccountModule mo;
    EXPECT_EQ(QueryPlan::forSql("SELECT * FROM Passwd.db"), nullptr);
    // One blank more is another text: it runs as it stands.
    EXPECT_EQ(QueryPlan::forSql(mo.A.sql + " "), nullptr);
    EXPECT_NE(QueryPlan::forSql(mo.A.sql), nullptr);
}

// A plan is made when first asked for, by whichever thread asks (an unlock builds its
// queries on a worker thread while the window's thread may read): threads asking at once
// get one plan per text, each text its own.
TEST(QueryPlanMembership, ThreadsAskingAtOnceShareOnePlanPerText) {
    AccountModule mo;
    const std::vector<Query*> queries = everyQuery(mo);
    std::vector<std::vector<const QueryPlan*>> seen(4);
    std::vector<std::thread> threads;
    for (auto& plans : seen)
        threads.emplace_back([&queries, &plans] {
            for (const Query* q : queries) plans.push_back(QueryPlan::forSql(q->sql));
        });
    for (auto& thread : threads) thread.join();
    for (size_t i = 0; i < queries.size(); ++i) {
        ASSERT_NE(seen[0][i], nullptr) << queries[i]->name();
        for (const auto& plans : seen) EXPECT_EQ(plans[i], seen[0][i]) << queries[i]->name();
    }
    EXPECT_EQ(std::set<const QueryPlan*>(seen[0].begin(), seen[0].end()).size(), queries.size());
}

// The tabs do not rest on LIKE: a connection whose LIKE ignores case lists the same rows.
TEST(QueryPlanTable, CaseBlindLikeChangesNoTab) {
    TableDir dir;
    randomtable::create(dir, Layout::Clustered, {{"apple"}, {"Apple"}, {"banana"}});
    AccountModule mo;
    mo.A.setTable(&dir.table());
    mo.A.open();
    sqlite3* db = dir.table().table()->handle();
    sqlite3_exec(db, "PRAGMA case_sensitive_like = OFF", nullptr, nullptr, nullptr);
    const ResultReader reader(dir.table().table(), sqltext::resolveTableName(mo.A.sql), mo.A.sql);
    EXPECT_NE(reader.plan(), nullptr);
    AccountModule blind;
    blind.A.setTable(&dir.table());
    blind.A.open();
    EXPECT_EQ(randomtable::shown(blind.A), (Rows{{"apple", "2-0", "3-0", "4-0", "5-0", "6-0"},
                                                 {"Apple", "2-1", "3-1", "4-1", "5-1", "6-1"}}));
    sqlite3_exec(db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
}

}  // namespace

// Skipping rows along the order index lands where reading them would: on the name read
// last, so that a reader resumed there goes on with the next row, in every tab; a skip
// past the end says so.
TEST(ResultReaderSkip, LandsWhereReadingWouldInEveryQuery) {
    std::mt19937 rng(20261218);
    TableDir dir;
    randomtable::create(dir, Layout::Clustered, randomtable::names(rng, 2500));
    AccountModule mo;
    for (Query* q : everyQuery(mo)) {
        const std::string sql = sqltext::resolveTableName(q->sql);
        const Rows expected = randomtable::literalOverJapaneseOrder(dir, q->sql);
        ResultReader names(dir.table().table(), sql, q->sql,
                           std::string("\"") + QueryPlan::keyColumn() + "\"");
        ASSERT_TRUE(names.paged());
        size_t passed = 0;
        for (;;) {
            const int step = 1 + static_cast<int>(rng() % 60);
            if (!names.skip(step)) {
                EXPECT_GT(passed + static_cast<size_t>(step), expected.size()) << q->name();
                break;
            }
            passed += static_cast<size_t>(step);
            ASSERT_LE(passed, expected.size()) << q->name();
            EXPECT_EQ(names.position().lastKey, expected[passed - 1][0]) << q->name();
            ResultReader rest(dir.table().table(), sql, q->sql);
            rest.resumeAt(names.position());
            RowBlock block(static_cast<int>(rest.columnNames().size()));
            std::string next;
            rest.read(1, block, [&](RowBlock::Record record, bool) {
                next = std::string(block.cell(record, 0));
            });
            EXPECT_EQ(next, passed < expected.size() ? expected[passed][0] : "") << q->name();
        }
        EXPECT_TRUE(names.exhausted());
        // Exactly to the last row, then one more.
        ResultReader again(dir.table().table(), sql, q->sql);
        if (!expected.empty()) {
            EXPECT_TRUE(again.skip(static_cast<int>(expected.size()))) << q->name();
        }
        EXPECT_FALSE(again.skip(1)) << q->name();
    }
}
