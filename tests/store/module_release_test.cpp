#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "store/AccountModule.h"
#include "store/TQuery.h"
#include "store/TableFile.h"
#include "support/TableFixture.h"

namespace {

const std::vector<Account> kRows = {named("Alpha"), named("Beta")};

struct ReleaseCase {
    const char* name;
    // Leaves the module holding the table somehow.
    std::function<void(AccountModule&)> hold;
};

void PrintTo(const ReleaseCase& c, std::ostream* out) {
    *out << c.name;
}

class ModuleRelease : public testing::TestWithParam<ReleaseCase> {
  protected:
    void SetUp() override {
        dir.createTable(kRows);
        for (TQuery* q : {&mo.All, &mo.JP1, &mo.A}) {
            q->setDatabaseName(dir.dir());
            q->setUpdateObject(&mo.QueryUpdate);
        }
    }

    TableDir dir;
    AccountModule mo;
};

// Locking a table file only forgets it; the decrypted table goes when the last query
// lets go, which release() makes happen, dropping what was not stored.
TEST_P(ModuleRelease, LetsGoOfTheTableAndStoresNothing) {
    GetParam().hold(mo);
    std::weak_ptr<TableFile> table = TableFile::open(dir.tablePath());
    TableFile::lock(dir.tablePath());
    ASSERT_FALSE(table.expired()) << "nothing held the table: the case shows nothing";

    mo.release();
    EXPECT_TRUE(table.expired());
    for (TQuery* q : {&mo.All, &mo.JP1, &mo.A}) {
        EXPECT_FALSE(q->Active()) << q->Name();
        EXPECT_FALSE(q->UpdatesPending()) << q->Name();
    }
    EXPECT_EQ(dir.rows(), kRows);

    // Unlocked again, a query opens from the stored rows.
    TableFile::unlock(dir.tablePath(), TableDir::kPassword);
    mo.All.Open();
    EXPECT_EQ(mo.All.RecordCount(), 2);
}

const ReleaseCase kCases[] = {
    {"OpenWithACachedChange",
     [](AccountModule& mo) {
         mo.All.setCachedUpdates(true);
         mo.All.Open();
         mo.All.Edit();
         mo.All.Fields(1).setAsString("changed");
         mo.All.Post();
         ASSERT_TRUE(mo.All.UpdatesPending());
     }},
    {"InsertBeingTyped",
     [](AccountModule& mo) {
         mo.All.setCachedUpdates(true);
         mo.All.Open();
         mo.All.Append();
         mo.All.Fields(0).setAsString("Gamma");
     }},
    {"ClosedWithItsRowsKept",
     [](AccountModule& mo) {
         mo.JP1.Open();
         mo.JP1.Close();
     }},
    {"SeveralOpen",
     [](AccountModule& mo) {
         mo.A.Open();
         mo.All.Open();
     }},
};

INSTANTIATE_TEST_SUITE_P(Holds, ModuleRelease, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReleaseCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
