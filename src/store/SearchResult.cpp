/*
 * Walks the positions that the search index found and fetches each account by its name through one
 * prepared statement. Before each read or count, follow checks whether the table has a newer index
 * and, if so, searches that one and moves next_ to the matching place. The names bound to the
 * statement are views into index_, so index_ may be replaced only between reads.
 */
#include "store/SearchResult.h"

#include <algorithm>

#include "store/QueryPlan.h"
#include "store/SearchIndex.h"
#include "store/TableFile.h"

SearchResult::SearchResult(std::shared_ptr<TableFile> file, std::string foldedNeedle,
                           const std::string& columns)
    : file_(std::move(file)), needle_(std::move(foldedNeedle)) {
    const std::string sql = "SELECT" + columns + "FROM \"" + TableFile::kTableName + "\" WHERE \"" +
                            QueryPlan::keyColumn() + "\" = ?1";
    if (sqlite3_prepare_v2(file_->handle(), sql.c_str(), -1, &byName_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(byName_);
        file_->fail("");
    }
    try {
        index_ = file_->searchIndex();
        matches_ = index_->matches(needle_);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the statement has
        // to be finalized here.
        sqlite3_finalize(byName_);
        throw;
    }
}

SearchResult::~SearchResult() {
    sqlite3_finalize(byName_);
}

bool SearchResult::exhausted() const {
    return next_ >= matches_.size();
}

void SearchResult::follow() {
    std::shared_ptr<const SearchIndex> now = file_->searchIndex();
    if (now == index_) return;
    size_t from = 0;
    if (next_ > 0) {
        // The last name read must come from the old index, as its positions mean nothing in the
        // new one.
        const std::uint32_t last = matches_[next_ - 1];
        from = now->after(index_->name(last), index_->blobName(last));
    }
    std::vector<std::uint32_t> matches = now->matches(needle_);
    // Goes on at the first match not before from: with matches 1, 4, 9 and from 5, next_ becomes
    // 2.
    next_ = static_cast<size_t>(
        std::lower_bound(matches.begin(), matches.end(), static_cast<std::uint32_t>(from)) -
        matches.begin());
    matches_ = std::move(matches);
    index_ = std::move(now);
}

int SearchResult::read(int limit, RowBlock& block,
                       const std::function<void(RowBlock::Record, bool)>& take) {
    follow();
    int done = 0;
    while (done < limit && !exhausted()) {
        const std::uint32_t position = matches_[next_];
        const std::string_view name = index_->name(position);
        sqlite3_reset(byName_);
        // SQLite never treats a blob and a text as equal, even with the same bytes, so the name is
        // bound as the type it is stored as.
        if (index_->blobName(position))
            sqlite3_bind_blob(byName_, 1, name.data(), static_cast<int>(name.size()),
                              SQLITE_STATIC);
        else
            sqlite3_bind_text(byName_, 1, name.data(), static_cast<int>(name.size()),
                              SQLITE_STATIC);
        const int rc = sqlite3_step(byName_);
        if (rc == SQLITE_ROW) {
            take(block.add(byName_), sqlite3_column_type(byName_, 0) == SQLITE_BLOB);
            ++done;
        } else if (rc != SQLITE_DONE) {
            sqlite3_reset(byName_);
            file_->fail("");
        }
        // An account that is no longer found by its name is passed over and does not count towards
        // limit.
        ++next_;
    }
    // Ends the open read and drops the pointer into index_, which a later follow may release.
    sqlite3_reset(byName_);
    sqlite3_clear_bindings(byName_);
    return done;
}

long long SearchResult::count() {
    follow();
    return static_cast<long long>(matches_.size());
}
