#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/ResultReader.h"
#include "store/RowBlock.h"
#include "store/WriteGeneration.h"

class TableFile;

// The rows of an open query: those read from the table so far, in the result's order,
// followed by rows added here and not yet stored. Reading goes on as rows are needed;
// the count of the whole result is taken without reading it.
//
// After the query's own changes are stored, settle() puts the rows where a fresh run of
// the query would show them, so that the rows stay reusable until someone else writes.
class QueryRows {
  public:
    struct Slot {
        RowBlock::Record record = nullptr;
        int change = -1;  // the cached change of this row, if any
        bool blobKey = false;
    };

    QueryRows() = default;
    QueryRows(QueryRows&&) noexcept = default;
    QueryRows& operator=(QueryRows&&) noexcept = default;

    // Runs the query and reads its first rows; throws DatabaseError.
    void open(std::shared_ptr<TableFile> file, const std::string& resolvedSql,
              const std::string& moduleSql, int firstRows);
    void clear();
    const std::vector<std::string>& columnNames() const { return reader_->columnNames(); }

    int size() const { return static_cast<int>(slots_.size()); }
    Slot& operator[](int row) { return slots_[row]; }
    const Slot& operator[](int row) const { return slots_[row]; }
    std::string_view cell(RowBlock::Record record, int column) const {
        return block_.cell(record, column);
    }

    bool canReadMore() const { return reader_ && !reader_->exhausted(); }
    // Reads up to limit more rows of the table, placed before the rows added here; a row
    // index at or past that place moves down with them. Returns how many were read.
    int readMore(int limit, int& row);
    // Rows of the whole result; -1 when the engine fails to count them.
    int count();

    RowBlock::Record record(const std::vector<std::string>& values) { return block_.add(values); }
    // A row added here, shown after every row of the table.
    void append(Slot slot);
    void erase(int row);

    // Whether no one has written the table since the rows last matched it.
    bool current() const;
    // The query's own changes, marked by touched, were stored: rows changed or added here
    // move to their place in the result or leave it. wasCurrent: current() before the
    // write. row follows the row it pointed at.
    void settle(const std::function<bool(const Slot&)>& touched, bool wasCurrent, int& row);
    // Whether the rows are what running the query on file now would give.
    bool reusable(const std::shared_ptr<TableFile>& file) const;

  private:
    bool less(const Slot& a, const Slot& b) const;

    std::shared_ptr<TableFile> file_;
    std::unique_ptr<ResultReader> reader_;
    RowBlock block_;
    std::vector<Slot> slots_;
    int added_ = 0;           // rows at the end added here since the last settle
    int difference_ = 0;      // rows added less rows removed here since then
    long long counted_ = -1;  // rows of the result in the table when last counted
    WriteGeneration generation_;
    bool matching_ = false;  // the rows were the table's at generation_
};
