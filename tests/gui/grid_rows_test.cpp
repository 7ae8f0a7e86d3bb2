// A long list is read as the grid needs it: the first rows when a tab opens, the rest as
// the grid scrolls or the current row moves past them.
#include <QApplication>
#include <QToolButton>

#include "dbctrl/DBNavigator.h"
#include "store/Query.h"
#include "support/gui/AppFixture.h"

namespace {

constexpr int kRows = 450;

std::string nameOf(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "n%03d", i);
    return name;
}

class GridRows : public AppFixture {
  protected:
    void SetUp() override {
        std::vector<Account> rows;
        for (int i = 0; i < kRows; ++i) rows.push_back(named(nameOf(i)));
        start(rows);
    }
    QAbstractItemModel* model() const { return grid()->model(); }
    std::string shownAt(int row) const {
        return model()->data(model()->index(row, 0), Qt::DisplayRole).toString().toStdString();
    }
};

TEST_F(GridRows, ScrollingDownReadsTheRestOfTheList) {
    const int first = model()->rowCount();
    EXPECT_LT(first, kRows);
    EXPECT_EQ(module->All.recordCount(), kRows);  // the navigator's count is the whole list's
    for (int i = 0; i < 50 && model()->canFetchMore({}); ++i) {
        grid()->scrollToBottom();
        QApplication::processEvents();
    }
    ASSERT_EQ(model()->rowCount(), kRows);
    for (int row : {0, first - 1, first, kRows - 1}) EXPECT_EQ(shownAt(row), nameOf(row));
}

TEST_F(GridRows, TheLastButtonGoesToTheLastRowAndTheGridFollows) {
    QToolButton* last = part<DBNavigator>(*form, "DBNavi")->nbLast;
    last->click();
    QApplication::processEvents();
    EXPECT_EQ(module->All.recNo(), kRows - 1);
    EXPECT_EQ(model()->rowCount(), kRows);
    EXPECT_EQ(grid()->currentIndex().row(), kRows - 1);
    EXPECT_EQ(shownAt(kRows - 1), nameOf(kRows - 1));
    EXPECT_FALSE(last->isEnabled());  // at the end
}

}  // namespace
