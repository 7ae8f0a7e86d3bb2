/*
 * Reads a query's result part by part through a reader of its own; next empties the row block and
 * the record list together, because cell looks up a record of the list in the block.
 */
#include "exchange/ExportRows.h"

#include "store/OpenTable.h"
#include "store/Query.h"
#include "store/SqlText.h"

namespace {

// The query's own check: a closed query has no rows to export.
const OpenTable& tableOf(const Query& query) {
    query.recordCount();
    return *query.table();
}

}  // namespace

ExportRows::ExportRows(const Query& query) : ExportRows(query, tableOf(query).table()) {}

ExportRows::ExportRows(const Query& query, std::shared_ptr<TableFile> file)
    : reader_(std::move(file), sqltext::resolveTableName(query.sql), query.sql),
      rows_(static_cast<int>(reader_.columnNames().size())) {}

bool ExportRows::next(int limit) {
    rows_.reuse();
    records_.clear();
    if (reader_.exhausted()) return false;
    reader_.read(limit, rows_,
                 [this](RowBlock::Record record, bool) { records_.push_back(record); });
    // A read that delivers no record counts as the end too.
    return !records_.empty();
}
