#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

// The order of the list: ICU's Japanese collation (kana of every form together in 五十音
// order, voiced after plain, letters without regard to case, digits before letters), ties
// broken by the exact bytes, so that the order is total.
//
// The table keeps it in two indexes on expressions of functions this code registers on
// its connection: one on (sort key, name) for the whole list, one on (tab, sort key,
// name) so that every index tab is one contiguous range. The engine keeps them in step
// with every write inside the same transaction, and they are saved with the image. Their
// names carry the collator's version: keys of another ICU version are rebuilt on open.
namespace japaneseorder {

constexpr const char* kSortKeyFunction = "vantry_sortkey";
constexpr const char* kTabFunction = "vantry_tab";

// ICU's sort key of a name (its bytes read as UTF-8, invalid sequences as U+FFFD).
std::string sortKey(std::string_view name);

// The order of two names as the indexes keep it: sort key, then text before blob, then
// bytes. Negative, zero or positive.
int compare(std::string_view a, bool aBlob, std::string_view b, bool bBlob);

// The two functions, for every connection on a table.
void registerFunctions(sqlite3* db);

std::string orderIndexName();
std::string tabIndexName();

// Creates the two indexes of this version on the account table when they are missing and
// drops those of another version. Returns false, changing nothing, when the table cannot
// have them.
bool ensureIndexes(sqlite3* db);

// Whether both indexes of this version are there.
bool hasIndexes(sqlite3* db);

}  // namespace japaneseorder
