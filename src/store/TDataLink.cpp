/*
 * Leaves the old source before joining the new one, so a link is never registered twice.
 */
#include "store/TDataLink.h"

#include "store/TDataSource.h"

TDataLink::~TDataLink() {
    linkTo(nullptr);
}

void TDataLink::linkTo(TDataSource* source) {
    if (source == source_) return;
    if (source_) source_->removeLink(this);
    source_ = source;
    if (source_) source_->addLink(this);
}
