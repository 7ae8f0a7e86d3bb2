#include "exchange/ExportPieces.h"

#include <system_error>

#include "exchange/ExportRows.h"
#include "memory/StackWipe.h"
#include "store/OpenTable.h"
#include "store/Query.h"
#include "store/QueryPlan.h"
#include "store/SqlText.h"
#include "store/TableFile.h"

std::unique_ptr<ExportPieces> ExportPieces::start(const Query& query, Make make) {
    if (std::thread::hardware_concurrency() < 2) return nullptr;
    if (query.recordCount() < 2 * kPieceRows) return nullptr;
    auto mine = std::make_unique<ExportRows>(query);
    if (!mine->paged()) return nullptr;
    std::shared_ptr<TableFile> alongside = query.table()->table()->readerAlongside();
    if (!alongside) return nullptr;
    std::unique_ptr<ExportPieces> pieces(
        new ExportPieces(query, std::move(make), std::move(mine), std::move(alongside)));
    try {
        pieces->worker_ = std::thread([p = pieces.get()] {
            p->work();
            // The C library keeps the thread's stack for the next thread: whatever the
            // engine or the collator left on it goes first.
            wipeUnusedStack();
        });
    } catch (const std::system_error&) {
        return nullptr;  // no thread to be had: read on one
    }
    return pieces;
}

ExportPieces::ExportPieces(const Query& query, Make make, std::unique_ptr<ExportRows> mine,
                           std::shared_ptr<TableFile> alongside)
    : query_(query),
      make_(std::move(make)),
      mine_(std::move(mine)),
      alongside_(std::move(alongside)) {}

ExportPieces::~ExportPieces() {
    stop();
}

void ExportPieces::stop() noexcept {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

ExportPieces::Slot ExportPieces::read(ExportRows& rows,
                                      const ResultReader::Position* start) const noexcept {
    Slot slot;
    try {
        if (start) rows.resumeAt(*start);
        if (!rows.next(kPieceRows)) {
            slot.none = true;
            return slot;
        }
        slot.piece = make_(rows);
        slot.piece.rows = rows.size();
    } catch (...) {
        slot.error = std::current_exception();
    }
    return slot;
}

// Under mutex_. The calling thread goes on from where it stopped without knowing where the
// next piece starts; a jump, and the other thread's every piece, needs the scout's starts.
bool ExportPieces::mayTake(bool mine) const {
    if (stopping_ || finished_ || taken_ >= handed_ + kAhead) return false;
    if (pieces_ >= 0 && taken_ >= pieces_) return false;
    return (mine && taken_ == mineNext_) || (scouted_ && taken_ >= 1);
}

std::optional<ExportPieces::Piece> ExportPieces::next() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (pieces_ >= 0 && handed_ >= pieces_) finished_ = true;
        if (finished_) return std::nullopt;
        std::optional<Slot>& due = slots_[handed_ % kAhead];
        if (due) {
            Slot slot = std::move(*due);
            due.reset();
            ++handed_;
            finished_ = slot.error || slot.none || slot.piece.rows < kPieceRows;
            lock.unlock();
            changed_.notify_all();
            if (slot.error) std::rethrow_exception(slot.error);
            if (slot.none) return std::nullopt;
            return std::move(slot.piece);
        }
        if (mayTake(true)) {
            const int k = taken_++;
            const ResultReader::Position* start = k == mineNext_ ? nullptr : &starts_[k - 1];
            mineNext_ = k + 1;
            lock.unlock();
            Slot slot = read(*mine_, start);
            lock.lock();
            slots_[k % kAhead] = std::move(slot);
            continue;
        }
        changed_.wait(lock);
    }
}

void ExportPieces::work() noexcept {
    std::unique_ptr<ExportRows> theirs;
    try {
        theirs = std::make_unique<ExportRows>(query_, alongside_);
        scout();
    } catch (...) {
        return;  // the calling thread reads every piece then; its reading says what fails
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || finished_ || mayTake(false); });
        if (stopping_ || finished_) return;
        const int k = taken_++;
        const ResultReader::Position start = starts_[k - 1];
        lock.unlock();
        Slot slot = read(*theirs, &start);
        lock.lock();
        slots_[k % kAhead] = std::move(slot);
        changed_.notify_all();
    }
}

// Where each piece starts: the engine steps along the order index alone, a piece at a
// time, and reads only the name each piece ends with.
void ExportPieces::scout() {
    const std::string key = std::string("\"") + QueryPlan::keyColumn() + "\"";
    ResultReader names(alongside_, sqltext::resolveTableName(query_.sql), query_.sql, key);
    if (!names.paged()) return;
    std::vector<ResultReader::Position> starts;
    while (!stopping_ && names.skip(kPieceRows)) starts.push_back(names.position());
    if (stopping_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // When the rows end with a piece, the last start has none after it: that piece is
        // read as none, and ends the export.
        pieces_ = static_cast<int>(starts.size()) + 1;
        starts_ = std::move(starts);
        scouted_ = true;
    }
    changed_.notify_all();
}
