#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/ResultReader.h"

class ExportRows;
class Query;
class TableFile;

// The rows of a query read and made into text on two threads, a piece of kPieceRows rows
// at a time, and handed over in the query's order. Reading a table held in its file in
// the Japanese order costs a seek and a block to decrypt per row; two threads share that.
//
// A second connection on the table (TableFile::readerAlongside) first steps along the
// order index to find where each piece starts (ResultReader::skip), then reads pieces too;
// meanwhile the calling thread reads from the first piece on, and goes on reading the
// pieces the other has not taken. At most kAhead pieces are read ahead of the one handed
// over, so the memory is that of a few pieces whatever the size of the table.
class ExportPieces {
  public:
    static constexpr int kPieceRows = 1000;
    static constexpr int kAhead = 4;

    struct Piece {
        std::string text;
        int rows = 0;
        bool exact = true;  // what make said of it
    };
    // Makes the piece of the rows just read (rows.size() of them); called on both threads
    // at once.
    using Make = std::function<Piece(const ExportRows& rows)>;

    // Starts reading, or nullptr when the rows are better read on one thread: a machine of
    // one processor, fewer than two pieces, a query not read along the order indexes, a
    // table that allows no second connection. Throws as ExportRows.
    static std::unique_ptr<ExportPieces> start(const Query& query, Make make);
    ~ExportPieces();
    ExportPieces(const ExportPieces&) = delete;
    ExportPieces& operator=(const ExportPieces&) = delete;

    // The next piece in the query's order; nullopt after the last. Throws what reading or
    // making a piece threw, when its turn comes, and then has no more.
    std::optional<Piece> next();

  private:
    struct Slot {
        Piece piece;
        std::exception_ptr error;
        bool none = false;  // no rows were left for it
    };

    ExportPieces(const Query& query, Make make, std::unique_ptr<ExportRows> mine,
                 std::shared_ptr<TableFile> alongside);
    Slot read(ExportRows& rows, const ResultReader::Position* start) const noexcept;
    bool mayTake(bool mine) const;
    void work() noexcept;
    void scout();
    void stop() noexcept;

    const Query& query_;
    const Make make_;
    std::unique_ptr<ExportRows> mine_;  // read on the calling thread
    std::shared_ptr<TableFile> alongside_;
    std::thread worker_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<std::optional<Slot>, kAhead> slots_;  // piece k in slots_[k % kAhead]
    int handed_ = 0;                                 // pieces handed over
    int taken_ = 0;                                  // pieces taken to be read
    int mineNext_ = 0;                               // the piece mine_ reads next without a jump
    bool finished_ = false;
    // What the scout found: where pieces 1, 2, ... start, and how many there are.
    bool scouted_ = false;
    std::vector<ResultReader::Position> starts_;
    int pieces_ = -1;
    std::atomic<bool> stopping_{false};
};
