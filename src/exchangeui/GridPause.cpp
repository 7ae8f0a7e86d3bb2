/*
 * Detaches the module's data source from the query for the object's lifetime, only if it was
 * attached to it.
 */
#include "exchangeui/GridPause.h"

#include "store/AccountModule.h"

GridPause::GridPause(AccountModule& module, Query& query)
    : module_(module), paused_(module.Data.dataSet() == &query ? &query : nullptr) {
    if (paused_) module_.Data.setDataSet(nullptr);
}

GridPause::~GridPause() {
    if (paused_) module_.Data.setDataSet(paused_);
}
