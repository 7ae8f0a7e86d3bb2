#include "store/QueryRows.h"

#include <algorithm>

#include "store/DbError.h"
#include "store/JapaneseOrder.h"
#include "store/QueryPlan.h"
#include "store/TableFile.h"

void QueryRows::open(std::shared_ptr<TableFile> file, const std::string& resolvedSql,
                     const std::string& moduleSql, int firstRows) {
    auto reader = std::make_unique<ResultReader>(file, resolvedSql, moduleSql);
    RowBlock block(static_cast<int>(reader->columnNames().size()));
    std::vector<Slot> slots;
    const WriteGeneration generation = WriteGeneration::of(file->handle());
    reader->read(firstRows, block, [&](RowBlock::Record record, bool blobKey) {
        slots.push_back({record, -1, blobKey});
    });
    clear();
    file_ = std::move(file);
    reader_ = std::move(reader);
    block_ = std::move(block);
    slots_ = std::move(slots);
    generation_ = generation;
    matching_ = true;
}

void QueryRows::clear() {
    reader_.reset();
    block_.clear();
    slots_.clear();
    slots_.shrink_to_fit();
    added_ = difference_ = 0;
    counted_ = -1;
    matching_ = false;
    file_.reset();
}

int QueryRows::readMore(int limit, int& row) {
    if (!canReadMore()) return 0;
    const WriteGeneration now = WriteGeneration::of(file_->handle());
    if (!(now == generation_)) {
        // Someone else wrote: what was read before may be out of date from now on.
        matching_ = false;
        counted_ = -1;
        generation_ = now;
    }
    const int at = size() - added_;
    std::vector<Slot> read;
    const auto place = [&] {
        slots_.insert(slots_.begin() + at, read.begin(), read.end());
        if (row >= at) row += static_cast<int>(read.size());
    };
    try {
        reader_->read(limit, block_, [&](RowBlock::Record record, bool blobKey) {
            read.push_back({record, -1, blobKey});
        });
    } catch (...) {
        place();
        throw;
    }
    place();
    return static_cast<int>(read.size());
}

int QueryRows::count() {
    if (!reader_) return 0;
    if (reader_->exhausted()) return size();
    if (counted_ < 0) {
        try {
            counted_ = reader_->count();
        } catch (const DatabaseError&) {
            return -1;
        }
    }
    return static_cast<int>(counted_ + difference_);
}

void QueryRows::append(Slot slot) {
    slots_.push_back(slot);
    ++added_;
    ++difference_;
}

void QueryRows::erase(int row) {
    if (row >= size() - added_) --added_;
    --difference_;
    slots_.erase(slots_.begin() + row);
}

bool QueryRows::current() const {
    return reader_ && matching_ && WriteGeneration::of(file_->handle()) == generation_;
}

bool QueryRows::reusable(const std::shared_ptr<TableFile>& file) const {
    return file_ == file && added_ == 0 && current();
}

bool QueryRows::less(const Slot& a, const Slot& b) const {
    return japaneseorder::compare(block_.cell(a.record, 0), a.blobKey, block_.cell(b.record, 0),
                                  b.blobKey) < 0;
}

void QueryRows::settle(const std::function<bool(const Slot&)>& touched, bool wasCurrent, int& row) {
    if (!reader_) return;
    const RowBlock::Record at = row >= 0 && row < size() ? slots_[row].record : nullptr;
    const QueryPlan* plan = reader_->plan();
    if (!plan) {
        // Without a plan there is no telling where a row belongs: the rows stay as they
        // are until the query runs again.
        added_ = difference_ = 0;
        matching_ = false;
        return;
    }
    std::vector<Slot> kept, moved;
    kept.reserve(slots_.size());
    int leaving = 0;
    for (const Slot& slot : slots_) {
        if (!touched(slot)) {
            kept.push_back(slot);
            continue;
        }
        Slot stored = slot;
        stored.blobKey = false;  // the statements store text
        const std::string_view name = block_.cell(stored.record, 0);
        if (!plan->contains(name))
            ++leaving;
        else if (reader_->hasPassed(name, false))
            moved.push_back(stored);
        // else: it comes with the rows not read yet
    }
    // A comparison takes two sort keys: each moved row finds its place by halving.
    const auto byOrder = [this](const Slot& a, const Slot& b) { return less(a, b); };
    std::sort(moved.begin(), moved.end(), byOrder);
    std::vector<size_t> places;
    places.reserve(moved.size());
    for (const Slot& slot : moved)
        places.push_back(static_cast<size_t>(
            std::upper_bound(kept.begin(), kept.end(), slot, byOrder) - kept.begin()));
    slots_.clear();
    slots_.reserve(kept.size() + moved.size());
    size_t from = 0;
    for (size_t i = 0; i < moved.size(); ++i) {
        slots_.insert(slots_.end(), kept.begin() + static_cast<std::ptrdiff_t>(from),
                      kept.begin() + static_cast<std::ptrdiff_t>(places[i]));
        slots_.push_back(moved[i]);
        from = places[i];
    }
    slots_.insert(slots_.end(), kept.begin() + static_cast<std::ptrdiff_t>(from), kept.end());
    if (counted_ >= 0) counted_ += difference_ - leaving;
    added_ = difference_ = 0;

    const auto found =
        std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.record == at; });
    if (found != slots_.end())
        row = static_cast<int>(found - slots_.begin());
    else
        row = std::min(row, size() - 1);
    if (wasCurrent)
        generation_ = WriteGeneration::of(file_->handle());
    else
        matching_ = false;
}
