#include "exchangeui/GridPause.h"

#include "store/AccountModule.h"

GridPause::GridPause(AccountModule& module, TQuery& query)
    : module_(module), paused_(module.Data.DataSet() == &query ? &query : nullptr) {
    if (paused_) module_.Data.setDataSet(nullptr);
}

GridPause::~GridPause() {
    if (paused_) module_.Data.setDataSet(paused_);
}
