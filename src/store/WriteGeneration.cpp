#include "store/WriteGeneration.h"

WriteGeneration WriteGeneration::of(sqlite3* db) {
    WriteGeneration generation;
    generation.ownChanges = sqlite3_total_changes64(db);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        generation.dataVersion = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    // A version that cannot be read matches no other.
    static int64_t unreadable = 0;
    if (generation.dataVersion < 0) generation.dataVersion = --unreadable - 1;
    return generation;
}
