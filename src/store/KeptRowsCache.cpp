/*
 * Bounds how many closed queries hold rows by telling the longest-listed to drop theirs.
 */
#include "store/KeptRowsCache.h"

#include <algorithm>

#include "store/Query.h"

KeptRowsCache::~KeptRowsCache() {
    // Queries that outlive the cache keep nothing.
    for (Query* query : queries_) {
        query->retained_.reset();
        query->keptRows_ = nullptr;
    }
}

void KeptRowsCache::kept(Query* query) {
    std::erase(queries_, query);
    queries_.push_back(query);
    while (queries_.size() > capacity_) {
        Query* oldest = queries_.front();
        // Off the list first, so a forgotten() call made from forgetRetained() finds nothing to
        // erase.
        queries_.erase(queries_.begin());
        oldest->forgetRetained();
    }
}

void KeptRowsCache::forgotten(Query* query) {
    std::erase(queries_, query);
}
