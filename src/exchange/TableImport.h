#pragma once

#include <string>
#include <string_view>

#include "exchange/ImportPlan.h"
#include "exchange/Progress.h"

class ByteSource;
class Query;

namespace tableimport {

// The accounts that a file gives, read in pieces (the file is never held whole): item j
// fills field j, missing items leave fields empty, and a line without items (empty, or
// only blanks) adds no account wherever it stands. A NUL byte is taken out of its value
// and a value longer than its column is cut to the column's width; both are noted in the
// plan. Throws ExchangeError naming the line when the bytes are not valid in the file's
// encoding, when a line has more items than the query has fields, or when a software
// name comes twice (as the table will hold it). progress counts kilobytes read.
ImportPlan planFile(ByteSource& source, const Query& query, const Progress& progress = {});

// The same for text already decoded.
ImportPlan planText(std::string_view text, const Query& query);

// Throws ExchangeError naming the line of the first account whose software name the
// query already holds; adding it would break the table's one row per name.
void checkNotStored(const ImportPlan& plan, const Query& query);

// Stores the accounts in one transaction through the query's update statements, after
// deleting every row it holds when replace is set; then reopens the query. All or
// nothing: when anything fails, the table is as before, the query is reopened with
// nothing pending, and the error is rethrown. progress counts rows written.
void store(Query& query, const ImportPlan& plan, bool replace, const Progress& progress = {});

// What the plan could not keep, for the user: one line per note (at most maxLines, then
// how many more), e.g. "3行目「Mail」のパスワード: 列の幅に切り詰めます". "" when it
// keeps everything.
std::string reportText(const ImportPlan& plan, size_t maxLines = 10);

}  // namespace tableimport
