#include "store/QueryRows.h"

#include <algorithm>

#include "store/DbError.h"
#include "store/JapaneseOrder.h"
#include "store/QueryPlan.h"
#include "store/TableFile.h"

void QueryRows::open(std::shared_ptr<TableFile> file, const std::string& resolvedSql,
                     const std::string& moduleSql, int firstRows) {
    QueryRows fresh;
    fresh.reader_ = std::make_unique<ResultReader>(file, resolvedSql, moduleSql);
    fresh.columns_ = static_cast<int>(fresh.reader_->columnNames().size());
    fresh.own_ = RowBlock(fresh.columns_);
    fresh.generation_ = WriteGeneration::of(file->handle());
    fresh.file_ = std::move(file);
    fresh.resolvedSql_ = resolvedSql;
    fresh.moduleSql_ = moduleSql;
    fresh.dropping_ = fresh.reader_->paged();
    int row = 0;
    fresh.readMore(firstRows, row);
    fresh.matching_ = true;
    clear();
    *this = std::move(fresh);
}

void QueryRows::clear() {
    reader_.reset();
    rereader_.reset();
    spare_.reset();
    parts_.clear();
    parts_.shrink_to_fit();
    own_.clear();
    slots_.clear();
    slots_.shrink_to_fit();
    added_ = difference_ = 0;
    counted_ = -1;
    matching_ = false;
    dropping_ = false;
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
    int at = size() - added_;
    int total = 0;
    std::vector<Slot> read;
    // Each part takes its place before the next is read, so that the oldest can go.
    const auto place = [&] {
        if (read.empty()) return;
        parts_.back().first = at;
        slots_.insert(slots_.begin() + at, read.begin(), read.end());
        const int n = static_cast<int>(read.size());
        if (row >= at) row += n;
        at += n;
        total += n;
        read.clear();
        bound(-1);
    };
    while (total < limit && canReadMore()) {
        const int index = static_cast<int>(parts_.size());
        parts_.push_back(
            {freshBlock(), reader_->paged() ? reader_->position() : ResultReader::Position{}});
        Part& part = parts_.back();
        part.used = ++clock_;
        try {
            reader_->read(std::min(kPartRows, limit - total), *part.rows,
                          [&](RowBlock::Record record, bool blobKey) {
                              read.push_back({record, -1, blobKey, index});
                          });
        } catch (...) {
            part.count = static_cast<int>(read.size());
            if (read.empty())
                parts_.pop_back();
            else
                place();
            throw;
        }
        part.count = static_cast<int>(read.size());
        if (read.empty()) {
            parts_.pop_back();
            break;
        }
        place();
    }
    return total;
}

QueryRows::Slot& QueryRows::operator[](int row) {
    Slot& slot = slots_[row];
    if (slot.part >= 0) load(slot.part);
    return slot;
}

void QueryRows::load(int index) {
    Part& part = parts_[index];
    part.used = ++clock_;
    if (part.rows) return;
    if (!rereader_) rereader_ = std::make_unique<ResultReader>(file_, resolvedSql_, moduleSql_);
    rereader_->resumeAt(part.from);
    auto rows = freshBlock();
    int got = 0;
    try {
        rereader_->read(part.count, *rows, [&](RowBlock::Record record, bool blobKey) {
            Slot& slot = slots_[part.first + got++];
            slot.record = record;
            slot.blobKey = blobKey;
        });
    } catch (...) {
        for (int i = 0; i < got; ++i) slots_[part.first + i].record = nullptr;
        throw;
    }
    // Rows someone else removed since they were read show as empty.
    if (got < part.count) {
        const RowBlock::Record empty = own_.add(std::vector<std::string>(columns_));
        for (; got < part.count; ++got) slots_[part.first + got].record = empty;
    }
    part.rows = std::move(rows);
    bound(index);
}

std::unique_ptr<RowBlock> QueryRows::freshBlock() {
    if (spare_) return std::move(spare_);
    return std::make_unique<RowBlock>(columns_);
}

void QueryRows::drop(int index) {
    Part& part = parts_[index];
    // Its memory is wiped and kept for the next part: secret memory is costly to map.
    part.rows->reuse();
    spare_ = std::move(part.rows);
    for (int i = part.first; i < part.first + part.count; ++i) slots_[i].record = nullptr;
}

void QueryRows::bound(int keep) {
    if (!dropping_) return;
    for (;;) {
        int held = 0;
        int oldest = -1;
        for (int i = 0; i < static_cast<int>(parts_.size()); ++i) {
            if (!parts_[i].rows) continue;
            ++held;
            if (i != keep && (oldest < 0 || parts_[i].used < parts_[oldest].used)) oldest = i;
        }
        if (held <= kHeldParts || oldest < 0) return;
        drop(oldest);
    }
}

void QueryRows::holdAll() {
    if (!dropping_) return;
    dropping_ = false;
    for (int i = 0; i < static_cast<int>(parts_.size()); ++i) load(i);
}

int QueryRows::heldParts() const {
    return static_cast<int>(std::count_if(parts_.begin(), parts_.end(),
                                          [](const Part& p) { return p.rows != nullptr; }));
}

void QueryRows::forgetChanges() {
    for (Slot& slot : slots_) slot.change = -1;
}

RowBlock::Record QueryRows::record(const std::vector<std::string>& values) {
    holdAll();
    return own_.add(values);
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
    holdAll();
    slots_.push_back(slot);
    ++added_;
    ++difference_;
}

void QueryRows::erase(int row) {
    holdAll();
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
    return japaneseorder::compare(own_.cell(a.record, 0), a.blobKey, own_.cell(b.record, 0),
                                  b.blobKey) < 0;
}

void QueryRows::settle(const std::function<bool(const Slot&)>& touched, bool wasCurrent, int& row) {
    if (!reader_) return;
    holdAll();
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
        const std::string_view name = own_.cell(stored.record, 0);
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
