/*
 * Brings up the main window over a temporary table and takes it down again. The window is given
 * the open table and a reference to the module, so TearDown() destroys it before the module, and
 * tells the directory in between that the lent table is gone.
 */
#include "support/gui/AppFixture.h"

#include <QApplication>

#include "dbctrl/DBGridModel.h"
#include "store/Query.h"

void AppFixture::start(const std::vector<Account>& rows) {
    dir.createTable(rows);
    startWithoutTable();
}

void AppFixture::startWithoutTable() {
    module = std::make_unique<AccountModule>();
    form = std::make_unique<MainWindow>(*module, QString::fromStdString(dir.exePath()),
                                        dir.takeTable());
    form->show();
    QApplication::processEvents();
}

void AppFixture::TearDown() {
    if (form) form->hide();
    form.reset();
    dir.tableGone();
    module.reset();
}

DBGrid* AppFixture::grid() const {
    return part<DBGrid>(*form, "DBG");
}

// Without an active query the list is empty.
std::vector<std::string> AppFixture::shownNames() const {
    std::vector<std::string> names;
    const Query* q = form->indexTabs().currentQuery();
    if (!q || !q->active()) return names;
    for (int row = 0; row < q->recordCount(); ++row) names.emplace_back(q->shownText(row, 0));
    return names;
}

void AppFixture::selectTab(const QString& caption) {
    TabControl* tabs = part<TabControl>(*form, "ListTab");
    const int index = tabs->tabs().indexOf(caption);
    // A failed ASSERT returns from this function alone; the test itself goes on.
    ASSERT_GE(index, 0) << caption.toStdString();
    tabs->selectTab(index);
}
