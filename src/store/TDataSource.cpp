/*
 * Passes a query's notices on to the bound controls and keeps both sides' pointers in step. A
 * change of query leaves the old one first, then joins the new one and tells the links.
 */
#include "store/TDataSource.h"

#include <algorithm>

#include "store/TDataLink.h"
#include "store/TQuery.h"

template <class Fn>
void TDataSource::forEachLink(Fn fn) {
    // A link may remove itself while it is told; work on a copy.
    const auto links = links_;
    // A link removed by an earlier call may already be destroyed, so it is skipped. One added
    // meanwhile is not told.
    for (TDataLink* link : links)
        if (std::find(links_.begin(), links_.end(), link) != links_.end()) fn(link);
}

TDataSource::~TDataSource() {
    if (dataSet_) dataSet_->detachSource(this);
    forEachLink([](TDataLink* l) {
        // Cleared before the call, so that a link that switches source or is destroyed there does
        // not call back into this object.
        l->source_ = nullptr;
        l->DataSourceDestroyed();
    });
}

void TDataSource::setDataSet(TQuery* query) {
    if (query == dataSet_) return;
    if (dataSet_) dataSet_->detachSource(this);
    dataSet_ = query;
    if (dataSet_) dataSet_->attachSource(this);
    notifyDataSetChanged();
}

void TDataSource::addLink(TDataLink* link) {
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TDataSource::removeLink(TDataLink* link) {
    std::erase(links_, link);
}

void TDataSource::notifyDataSetChanged() {
    forEachLink([](TDataLink* l) { l->DataSetChanged(); });
}

void TDataSource::notifyRecordChanged() {
    forEachLink([](TDataLink* l) { l->RecordChanged(); });
}

void TDataSource::notifyUpdateData() {
    forEachLink([](TDataLink* l) { l->UpdateData(); });
}
