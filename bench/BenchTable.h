#pragma once

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>

#include "store/TableFile.h"

namespace bench {

using Row = std::array<std::string, 6>;

// Creates a table file holding count rows made by makeRow(i), stored directly, and leaves
// it unlocked (cheapest key derivation: the benchmarks time the table, not the key).
inline void createTable(const std::string& path, int count, const std::function<Row(int)>& makeRow,
                        const KdfParams& params = KdfParams::cheapest()) {
    auto file = TableFile::createEncrypted(path, "bench", params);
    sqlite3* db = file->handle();
    file->writeTransaction([&] {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO Passwd VALUES (?,?,?,?,?,?)", -1, &stmt, nullptr);
        for (int i = 0; i < count; ++i) {
            const Row values = makeRow(i);
            sqlite3_reset(stmt);
            for (int c = 0; c < 6; ++c)
                sqlite3_bind_text(stmt, c + 1, values[c].c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(stmt);
        }
        sqlite3_finalize(stmt);
    });
}

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace bench
