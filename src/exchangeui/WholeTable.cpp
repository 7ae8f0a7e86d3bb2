/*
 * Lends out the module's All query, opened on the shown table, for the object's lifetime. When All
 * is itself the shown query it is left open afterwards; otherwise it is closed again.
 */
#include "exchangeui/WholeTable.h"

#include "browse/IndexTabs.h"
#include "store/AccountModule.h"
#include "store/Query.h"

WholeTable::WholeTable(IndexTabs& tabs, bool forWriting)
    : tabs_(tabs),
      module_(tabs.module()),
      borrowed_(tabs.currentQuery() != &module_.All),
      writing_(forWriting) {
    Query& all = module_.All;
    if (!borrowed_) {
        if (!all.active()) all.open();
        return;
    }
    try {
        all.close();
        all.setTable(tabs_.table());
        if (writing_) all.setUpdateObject(&module_.QueryUpdate);
        all.open();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the query is
        // given back here.
        giveBack();
        throw;
    }
}

WholeTable::~WholeTable() {
    if (borrowed_) giveBack();
}

Query& WholeTable::query() const {
    return module_.All;
}

void WholeTable::giveBack() noexcept {
    module_.All.close();
    // The shown query gets the update object that All was using.
    if (writing_)
        if (Query* shown = tabs_.currentQuery()) shown->setUpdateObject(&module_.QueryUpdate);
}
