#include "exchangeui/WholeTable.h"

#include "browse/IndexTabs.h"
#include "store/AccountModule.h"
#include "store/TQuery.h"

WholeTable::WholeTable(IndexTabs& tabs, bool forWriting)
    : tabs_(tabs),
      module_(tabs.module()),
      borrowed_(tabs.currentQuery() != &module_.All),
      writing_(forWriting) {
    TQuery& all = module_.All;
    if (!borrowed_) {
        if (!all.Active()) all.Open();
        return;
    }
    try {
        all.Close();
        all.setDatabaseName(tabs_.databasePath().toStdString());
        if (writing_) all.setUpdateObject(&module_.QueryUpdate);
        all.Open();
    } catch (...) {
        giveBack();
        throw;
    }
}

WholeTable::~WholeTable() {
    if (borrowed_) giveBack();
}

TQuery& WholeTable::query() const {
    return module_.All;
}

void WholeTable::giveBack() noexcept {
    module_.All.Close();
    if (writing_)
        if (TQuery* shown = tabs_.currentQuery()) shown->setUpdateObject(&module_.QueryUpdate);
}
