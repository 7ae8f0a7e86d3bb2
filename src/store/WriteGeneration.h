#pragma once

#include <sqlite3.h>

#include <cstdint>

// Where a connection's table stands: it differs from an earlier one whenever a row was
// written since, through this connection or another one.
struct WriteGeneration {
    int64_t ownChanges = -1;   // rows this connection has written
    int64_t dataVersion = -1;  // moves on each commit by another connection

    static WriteGeneration of(sqlite3* db);
    bool operator==(const WriteGeneration&) const = default;
};
