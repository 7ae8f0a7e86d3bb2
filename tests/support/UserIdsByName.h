#pragma once

#include <sqlite3.h>

#include <map>
#include <string>

#include "store/TableFile.h"

// The accounts of an unlocked table as a merge test compares them: name to user ID.
inline std::map<std::string, std::string> userIdsByName(const TableFile& t) {
    std::map<std::string, std::string> rows;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(t.handle(), "SELECT ソフトウェア名, ユーザーID FROM Passwd", -1, &s,
                       nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        rows[reinterpret_cast<const char*>(sqlite3_column_text(s, 0))] =
            reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    sqlite3_finalize(s);
    return rows;
}
