#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "store/ResultReader.h"
#include "store/RowBlock.h"

class Query;
class TableFile;

// The rows of an open query read straight from its table, in the query's order, a part at
// a time, without filling the query's own rows: an export holds one part, not the table.
// Changes the query holds but has not stored are not among them.
class ExportRows {
  public:
    // Throws DatabaseError, or what the query throws when it is closed.
    explicit ExportRows(const Query& query);
    // The same rows read through another connection on the query's table (on another
    // thread: TableFile::readerAlongside).
    ExportRows(const Query& query, std::shared_ptr<TableFile> file);

    // Reads up to limit further rows in place of the last ones; false when none were left.
    bool next(int limit);
    int size() const { return static_cast<int>(records_.size()); }
    std::string_view cell(int row, int field) const { return rows_.cell(records_[row], field); }

    // Whether the rows are read along the order indexes, so that reading can go on from a
    // place another reader of the same query found (resumeAt).
    bool paged() const { return reader_.paged(); }
    void resumeAt(const ResultReader::Position& position) { reader_.resumeAt(position); }

  private:
    ResultReader reader_;
    RowBlock rows_;
    std::vector<RowBlock::Record> records_;
};
