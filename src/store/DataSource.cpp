/*
 * Passes a query's notices on to the links that follow this source. The query calls a notify
 * method, which goes through forEachLink() to each link still on the list; links join and leave
 * through DataLink::linkTo().
 */
#include "store/DataSource.h"

#include <algorithm>

#include "store/DataLink.h"
#include "store/Query.h"

template <class Fn>
void DataSource::forEachLink(Fn fn) {
    // A link may remove itself while it is told; work on a copy.
    const auto links = links_;
    // A link in the copy may have left, or been destroyed, during an earlier call, so the current
    // list is searched before the pointer is used.
    for (DataLink* link : links)
        if (std::find(links_.begin(), links_.end(), link) != links_.end()) fn(link);
}

DataSource::~DataSource() {
    if (dataSet_) dataSet_->detachSource(this);
    forEachLink([](DataLink* l) {
        // Cleared before the call, so that a link destroyed or relinked inside it does not call
        // back into this source.
        l->source_ = nullptr;
        l->dataSourceDestroyed();
    });
}

void DataSource::setDataSet(Query* query) {
    if (query == dataSet_) return;
    if (dataSet_) dataSet_->detachSource(this);
    dataSet_ = query;
    if (dataSet_) dataSet_->attachSource(this);
    notifyDataSetChanged();
}

void DataSource::addLink(DataLink* link) {
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void DataSource::removeLink(DataLink* link) {
    std::erase(links_, link);
}

void DataSource::notifyDataSetChanged() {
    forEachLink([](DataLink* l) { l->dataSetChanged(); });
}

void DataSource::notifyRecordChanged() {
    forEachLink([](DataLink* l) { l->recordChanged(); });
}

void DataSource::notifyUpdateData() {
    forEachLink([](DataLink* l) { l->updateData(); });
}
