/*
 * Checks that releasing a module frees the decrypted table whatever state its queries were left
 * in, and that unsaved edits are lost rather than stored. The fixture stores two rows and binds
 * three queries to one table. Each case's hold step then leaves some of them open, edited or
 * closed, and the shared test body closes the table, releases the module and unlocks again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "store/AccountModule.h"
#include "store/Query.h"
#include "store/TableFile.h"
#include "support/TableFixture.h"

namespace {

const std::vector<Account> kRows = {named("Alpha"), named("Beta")};

struct ReleaseCase {
    const char* name;
    // Leaves the module holding the table somehow.
    std::function<void(AccountModule&)> hold;
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const ReleaseCase& c, std::ostream* out) {
    *out << c.name;
}

class ModuleRelease : public testing::TestWithParam<ReleaseCase> {
  protected:
    void SetUp() override {
        dir.createTable(kRows);
        for (Query* q : {&mo.All, &mo.JP1, &mo.A}) {
            q->setTable(&dir.table());
            q->setUpdateObject(&mo.QueryUpdate);
        }
    }

    TableDir dir;
    // Declared after dir, so destroyed before it: the queries point at the table dir owns.
    AccountModule mo;
};

// Locking a table file only forgets it; the decrypted table goes when the last query
// lets go, which release() makes happen, dropping what was not stored.
TEST_P(ModuleRelease, LetsGoOfTheTableAndStoresNothing) {
    GetParam().hold(mo);
    // Weak, so that the test itself does not keep the table alive.
    std::weak_ptr<TableFile> table = dir.table().table();
    dir.table().close();
    ASSERT_FALSE(table.expired()) << "nothing held the table: the case shows nothing";

    mo.release();
    EXPECT_TRUE(table.expired());
    for (Query* q : {&mo.All, &mo.JP1, &mo.A}) {
        EXPECT_FALSE(q->active()) << q->name();
        EXPECT_FALSE(q->updatesPending()) << q->name();
    }
    // A stored edit would show as "changed" in a row, a stored insert as a third row.
    EXPECT_EQ(dir.rows(), kRows);

    // Unlocked again, a query opens from the stored rows.
    dir.table().unlock(TableDir::kPassword);
    mo.All.open();
    EXPECT_EQ(mo.All.recordCount(), 2);
}

const ReleaseCase kCases[] = {
    {"OpenWithACachedChange",
     [](AccountModule& mo) {
         mo.All.setCachedUpdates(true);
         mo.All.open();
         mo.All.edit();
         mo.All.field(1).setAsString("changed");
         mo.All.post();
         // A failure here leaves only the lambda, which must return void for ASSERT to compile.
         ASSERT_TRUE(mo.All.updatesPending());
     }},
    {"InsertBeingTyped",
     [](AccountModule& mo) {
         mo.All.setCachedUpdates(true);
         mo.All.open();
         mo.All.append();
         // Not posted, so release() meets a row still being edited.
         mo.All.field(0).setAsString("Gamma");
     }},
    {"ClosedWithItsRowsKept",
     [](AccountModule& mo) {
         mo.JP1.open();
         mo.JP1.close();
     }},
    {"SeveralOpen",
     [](AccountModule& mo) {
         mo.A.open();
         mo.All.open();
     }},
};

INSTANTIATE_TEST_SUITE_P(Holds, ModuleRelease, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReleaseCase>& info) {
                             // Becomes part of the test's name, so it must be unique and without
                             // spaces or punctuation.
                             return std::string(info.param.name);
                         });

}  // namespace
