#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "store/RowBlock.h"

class QueryRows;
class TableFile;
class UpdateStatements;

// Runs the update object's statements for a query's changes, each prepared once per
// batch. A parameter named after a column takes the row's new value, one prefixed OLD_
// the value as read.
class ChangeWriter {
  public:
    enum class Kind { Insert, Modify, Delete };

    ChangeWriter(TableFile& file, const UpdateStatements& update,
                 const std::vector<std::string>& fieldNames, const QueryRows& rows);
    ~ChangeWriter();
    ChangeWriter(const ChangeWriter&) = delete;
    ChangeWriter& operator=(const ChangeWriter&) = delete;

    // values is nullptr for a deletion, old for an insertion. The statement must touch
    // exactly one row; throws DatabaseError otherwise.
    void write(Kind kind, RowBlock::Record values, RowBlock::Record old);

  private:
    const std::string& statementFor(Kind kind) const;
    int fieldIndex(const std::string& name) const;

    TableFile& file_;
    const UpdateStatements& update_;
    const std::vector<std::string>& fieldNames_;
    const QueryRows& rows_;
    sqlite3_stmt* prepared_[3] = {nullptr, nullptr, nullptr};
};
