/*
 * Keeps a link's source pointer and that source's list of links in step.
 */
#include "store/DataLink.h"

#include "store/DataSource.h"

DataLink::~DataLink() {
    linkTo(nullptr);
}

void DataLink::linkTo(DataSource* source) {
    if (source == source_) return;
    if (source_) source_->removeLink(this);
    source_ = source;
    if (source_) source_->addLink(this);
}
