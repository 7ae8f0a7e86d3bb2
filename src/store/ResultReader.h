#pragma once

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/RowBlock.h"

class QueryPlan;
class SearchResult;
class TableFile;

// Reads the rows of a query's SQL text a part at a time. One of the data module's fixed
// texts is answered by its plan: the names of its tab in the Japanese order. Along the
// order indexes it is read a part at a time when the table allows it: the key column holds
// text in the binary order, is unique and never empty of a value, and the indexes are
// there; otherwise the plan's rows are read and sorted at once. A search text is answered
// by the table's search index (SearchResult), a part at a time, when the indexes are
// there. Any other text runs as it stands, read at once.
//
// No statement stays in progress between calls, so the table can be written meanwhile;
// the next part goes on after the last name read.
class ResultReader {
  public:
    // Prepares sql (with the table name already resolved); throws DatabaseError.
    // columns, when given, is the select list a plan reads in place of the text's own
    // (the key column first): the names alone are read along the order index, without
    // visiting the rows.
    ResultReader(std::shared_ptr<TableFile> file, const std::string& literalSql,
                 const std::string& moduleSql, const std::string& columns = {});
    ~ResultReader();
    ResultReader(const ResultReader&) = delete;
    ResultReader& operator=(const ResultReader&) = delete;

    const std::vector<std::string>& columnNames() const { return names_; }
    // The plan in use; nullptr when the text runs as it stands.
    const QueryPlan* plan() const { return plan_; }
    // Whether the rows are read a part at a time along the order indexes.
    bool paged() const { return paged_; }
    // Whether a search text is answered by the table's search index.
    bool searched() const { return search_ != nullptr; }

    // Reads up to limit more rows into block, each handed to take with whether its key is
    // a blob. Returns how many were read; throws DatabaseError.
    int read(int limit, RowBlock& block,
             const std::function<void(RowBlock::Record, bool blobKey)>& take);
    bool exhausted() const { return exhausted_; }

    // Whether a row with this key would already have been read.
    bool hasPassed(std::string_view key, bool blobKey) const;

    // Where the next read of a paged reader goes on: after the last name read.
    struct Position {
        int stage = 0;
        bool haveKey = false;
        std::string lastKey;
        bool lastBlob = false;
        std::string lastSortKey;
    };
    Position position() const;
    // Makes the next read go on from position, as given by a reader of the same text; only
    // for a paged reader.
    void resumeAt(const Position& position);
    // Moves a paged reader on past the next rows rows without reading them: the engine
    // steps along the order index alone. False when fewer were left; the reader is then
    // exhausted. Throws DatabaseError.
    bool skip(int rows);

    // Rows of the whole result in the table as it is now, counted without reading them;
    // -1 without a plan. Throws DatabaseError.
    long long count();

  private:
    struct Statement;
    enum class Stage { First, SameKey, AfterKey };
    sqlite3_stmt* prepare(std::unique_ptr<Statement>& slot, const std::string& where,
                          const std::string& order, const std::string& limit = {});
    sqlite3_stmt* nextStatement(bool skipping = false);
    void passed(sqlite3_stmt* stmt, bool blob);
    void bindTab(sqlite3_stmt* stmt) const;
    int readRows(int limit, RowBlock& block,
                 const std::function<void(RowBlock::Record, bool blobKey)>& take);
    bool fits() const;

    std::shared_ptr<TableFile> file_;
    const QueryPlan* plan_ = nullptr;
    std::vector<std::string> names_;
    std::string select_;  // "SELECT <columns> FROM <table> WHERE "

    bool paged_ = false;
    std::string tabCondition_;  // "" or the tab's range and condition

    std::unique_ptr<Statement> literal_, first_, sameKey_, afterKey_;
    std::unique_ptr<Statement> firstSkip_, afterKeySkip_;  // one row, rows further on
    std::unique_ptr<SearchResult> search_;
    Stage stage_ = Stage::First;
    bool haveKey_ = false;  // a row has been read
    std::string lastKey_;   // the last name read, its kind and sort key
    bool lastBlob_ = false;
    std::string lastSortKey_;
    bool exhausted_ = false;
};
