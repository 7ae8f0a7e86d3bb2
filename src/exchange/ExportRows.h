#pragma once

#include <string_view>
#include <vector>

#include "store/ResultReader.h"
#include "store/RowBlock.h"

class Query;

// The rows of an open query read straight from its table, in the query's order, a part at
// a time, without filling the query's own rows: an export holds one part, not the table.
// Changes the query holds but has not stored are not among them.
class ExportRows {
  public:
    // Throws DatabaseError, or what the query throws when it is closed.
    explicit ExportRows(const Query& query);

    // Reads up to limit further rows in place of the last ones; false when none were left.
    bool next(int limit);
    int size() const { return static_cast<int>(records_.size()); }
    std::string_view cell(int row, int field) const { return rows_.cell(records_[row], field); }

  private:
    ResultReader reader_;
    RowBlock rows_;
    std::vector<RowBlock::Record> records_;
};
