#include "exchangeui/WholeTable.h"

#include "app/MainForm.h"
#include "store/Module.h"
#include "store/TQuery.h"

WholeTable::WholeTable(TMainForm& form, bool forWriting)
    : form_(form), borrowed_(form.CurrentQuery() != &Mo->All), writing_(forWriting) {
    TQuery& all = Mo->All;
    if (!borrowed_) {
        if (!all.Active()) all.Open();
        return;
    }
    try {
        all.Close();
        all.setDatabaseName(form_.DatabasePath.toStdString());
        if (writing_) all.setUpdateObject(&Mo->QueryUpdate);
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
    return Mo->All;
}

void WholeTable::giveBack() noexcept {
    Mo->All.Close();
    if (writing_)
        if (TQuery* shown = form_.CurrentQuery()) shown->setUpdateObject(&Mo->QueryUpdate);
}

GridPause::GridPause(TQuery& query) : paused_(Mo->Data.DataSet() == &query ? &query : nullptr) {
    if (paused_) Mo->Data.setDataSet(nullptr);
}

GridPause::~GridPause() {
    if (paused_) Mo->Data.setDataSet(paused_);
}
