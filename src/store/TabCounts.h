#pragma once

#include <sqlite3.h>

#include <cstdint>

// How many accounts each index tab lists, kept in the image (PasswdTabRows, one row per
// tab of nametab) and in step with every write by temporary triggers on the account
// table, so that a tab tells its size without visiting its rows.
//
// A table whose counts cannot be trusted (instepstamp) is counted again when opened, one
// pass over the names.
namespace tabcounts {

constexpr const char* kCountsTable = "PasswdTabRows";

// Makes the counts in main and counts the accounts again unless inStep; then the
// triggers. Throws DatabaseError.
void ensure(sqlite3* db, bool inStep);

// Whether main keeps a count for every tab (taken as they are only when in step).
bool complete(sqlite3* db);

// Accounts of one tab, or of every tab (kAll); -1 when the table keeps no counts.
constexpr int kAll = -1;
std::int64_t rows(sqlite3* db, int tab);

}  // namespace tabcounts
