#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

// The order of the list: ICU's Japanese collation (kana of every form together in 五十音
// order, voiced after plain, letters without regard to case, digits before letters), ties
// broken by the exact bytes, so that the order is total.
//
// The table keeps it in an index on (sort key, name), an expression of a function this
// code registers on its connection. The engine keeps it in step with every write inside
// the same transaction, and it is saved with the image. Every letter and kana tab is one
// range of sort keys (keyRange), so the same index serves the tabs; 漢字, whose names lie
// all along the order, has a second index of its names alone (a partial index, read when
// a query's condition holds otherTabCondition() as it stands). The names carry the
// collator's version (and the tabs' rules): keys of another version are rebuilt on open.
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
std::string otherIndexName();
// The condition, literally, that lets the engine read the 漢字 tab along its index.
std::string otherTabCondition();

// Creates the indexes of this version on the account table when they are missing and
// drops those of another version (and the tab index of earlier versions). Returns false,
// changing nothing, when the table cannot have them.
bool ensureIndexes(sqlite3* db);

// Whether the indexes of this version are there.
bool hasIndexes(sqlite3* db);
// Whether they are there and no others: ensureIndexes would change nothing.
bool indexesAsKept(sqlite3* db);

// The sort keys [low, high) that hold every name of a letter or kana tab (nametab), taken
// from the collator: a name's key begins with the primary weights of its first
// character. Names of other tabs may lie in it too. Empty high: no bound (漢字, or no
// collator).
struct KeyRange {
    std::string low, high;
};
const KeyRange& keyRange(int tab);

}  // namespace japaneseorder
