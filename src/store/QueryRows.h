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
//
// Rows read along the order index are kept in parts of kPartRows rows, at most
// kHeldParts of them at a time: the part used longest ago is dropped (its memory wiped)
// and read again by name when one of its rows is asked for. Once the query changes a row,
// every part is read back and kept until the rows are read afresh, since the changes
// point into them and the table no longer matches what was read.
class QueryRows {
  public:
    static constexpr int kPartRows = 1000;
    static constexpr int kHeldParts = 8;

    struct Slot {
        RowBlock::Record record = nullptr;  // nullptr while its part is dropped
        int change = -1;                    // the cached change of this row, if any
        bool blobKey = false;
        int part = -1;  // the part it was read in; -1 for a row made here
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
    // The row, its part read again first when it was dropped; throws DatabaseError.
    Slot& operator[](int row);
    std::string_view cell(RowBlock::Record record, int column) const {
        return own_.cell(record, column);
    }
    // Parts whose rows are in memory now.
    int heldParts() const;
    // Marks every row as having no cached change, without reading a dropped part.
    void forgetChanges();

    bool canReadMore() const { return reader_ && !reader_->exhausted(); }
    // Reads up to limit more rows of the table, placed before the rows added here; a row
    // index at or past that place moves down with them. Returns how many were read.
    int readMore(int limit, int& row);
    // Rows of the whole result; -1 when the engine fails to count them.
    int count();

    // Rows made here (edits, additions); every part is held from now on.
    RowBlock::Record record(const std::vector<std::string>& values);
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
    struct Part {
        std::unique_ptr<RowBlock> rows;  // nullptr while dropped
        ResultReader::Position from;     // where reading stood before its first row
        int first = 0;                   // its first slot
        int count = 0;
        unsigned long long used = 0;
    };

    bool less(const Slot& a, const Slot& b) const;
    // Reads the next part from reader_ into the slots before the rows added here.
    int readPart(int limit, std::vector<Slot>& read);
    void load(int part);
    void drop(int part);
    std::unique_ptr<RowBlock> freshBlock();
    // Drops the parts used longest ago beyond kHeldParts, never keep.
    void bound(int keep);
    // Reads every dropped part back and drops none from now on.
    void holdAll();

    std::shared_ptr<TableFile> file_;
    std::unique_ptr<ResultReader> reader_;
    std::unique_ptr<ResultReader> rereader_;  // reads a dropped part again
    std::string resolvedSql_;
    std::string moduleSql_;
    int columns_ = 0;
    RowBlock own_;  // rows made here, and the ones without a part
    std::vector<Part> parts_;
    std::unique_ptr<RowBlock> spare_;  // a dropped part's memory, wiped, for the next one
    bool dropping_ = false;  // parts may be dropped: read along the order index, unchanged
    unsigned long long clock_ = 0;
    std::vector<Slot> slots_;
    int added_ = 0;           // rows at the end added here since the last settle
    int difference_ = 0;      // rows added less rows removed here since then
    long long counted_ = -1;  // rows of the result in the table when last counted
    WriteGeneration generation_;
    bool matching_ = false;  // the rows were the table's at generation_
};
