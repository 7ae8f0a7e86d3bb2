#pragma once

#include <string>
#include <vector>

#include "exchange/ExchangeLines.h"
#include "exchange/Progress.h"

class TQuery;

namespace tableimport {

// One account to store: a value for every field of the query, already cut to the
// field's width, and the file line it comes from.
struct ImportRow {
    int line;
    std::vector<std::string> values;
};

// The accounts that the records of a file give: item j fills field j, missing items
// leave fields empty. A record without items adds no account, except as the file's last
// record, which adds one with every field empty. Throws ExchangeError naming the line
// when a record has more items than the query has fields, or when a software name comes
// twice (as the table will hold it, after cutting to the field's width).
std::vector<ImportRow> planRows(std::vector<exchangelines::Record> records, const TQuery& query);

// Throws ExchangeError naming the line of the first account whose software name the
// query already holds; adding it would break the table's one row per name.
void checkNotStored(const std::vector<ImportRow>& rows, const TQuery& query);

// Stores the accounts through the query's update cache in one transaction, after
// deleting every row it holds when replace is set; then reopens it. All or nothing: when
// anything fails, the query is reopened with nothing pending, so the table and the
// cache are exactly as before, and the error is rethrown.
void store(TQuery& query, const std::vector<ImportRow>& rows, bool replace,
           const Progress& progress = {});

}  // namespace tableimport
