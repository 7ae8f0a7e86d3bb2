#pragma once

#include <sqlite3.h>

#include "store/MergeReport.h"

// Merges another copy of the table, attached to the connection as a schema, into main,
// account by account (AccountHistory's ids).
//
// - A version the other side's entry lists as replaced is an earlier state of it: the
//   newer one is taken. Otherwise both sides changed it: the later change wins and the
//   other version is set aside in PasswdKept (on both machines alike).
// - An account added on either side is kept; a deletion wins over an older change and
//   loses to a newer one.
// - Equal change times go to the account over the tombstone, then to the greater text.
// - Two accounts that end up with one name keep it for the one changed first (then the
//   lower id); the others are named "名前 (2)", "名前 (3)", … their change time as it was.
// Every rule looks at both copies alike, so two machines merging the same two copies
// reach the same accounts and history.
class TableMerge {
  public:
    // Runs inside the caller's transaction; AccountHistory::ensure ran on both schemas.
    // Throws DatabaseError; the caller rolls back.
    static MergeReport run(sqlite3* db, const char* otherSchema);
};
