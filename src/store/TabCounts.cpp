#include "store/TabCounts.h"

#include <array>
#include <string>

#include "store/DbError.h"
#include "store/NameTab.h"

namespace tabcounts {

namespace {

constexpr const char* kKey = "\"ソフトウェア名\"";

[[noreturn]] void fail(sqlite3* db) {
    throw DatabaseError(
        dbtext::engineMessage("", sqlite3_extended_errcode(db), sqlite3_errmsg(db)));
}

void run(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(db);
}

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// One row for every tab, numbered as nametab numbers them.
bool complete(sqlite3* db) {
    Statement s;
    const std::string sql = std::string("SELECT count(*), min(tab), max(tab) FROM main.") +
                            kCountsTable + " WHERE rows >= 0";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK ||
        sqlite3_step(s.stmt) != SQLITE_ROW)
        return false;
    return sqlite3_column_int(s.stmt, 0) == nametab::kTabs && sqlite3_column_int(s.stmt, 1) == 0 &&
           sqlite3_column_int(s.stmt, 2) == nametab::kTabs - 1;
}

// One pass over the names, the counts written in one piece.
void recount(sqlite3* db) {
    std::array<std::int64_t, nametab::kTabs> counts{};
    {
        Statement names;
        const std::string sql = std::string("SELECT ") + kKey + " FROM main.Passwd";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &names.stmt, nullptr) != SQLITE_OK) fail(db);
        int rc;
        while ((rc = sqlite3_step(names.stmt)) == SQLITE_ROW) {
            if (sqlite3_column_type(names.stmt, 0) == SQLITE_NULL) continue;
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(names.stmt, 0));
            const int tab = nametab::of(std::string_view(
                text ? text : "", static_cast<size_t>(sqlite3_column_bytes(names.stmt, 0))));
            if (tab >= 0 && tab < nametab::kTabs) ++counts[static_cast<size_t>(tab)];
        }
        if (rc != SQLITE_DONE) fail(db);
    }
    run(db, "SAVEPOINT vantry_tab_rows");
    try {
        run(db, std::string("DELETE FROM main.") + kCountsTable);
        Statement insert;
        const std::string sql =
            std::string("INSERT INTO main.") + kCountsTable + " (tab, rows) VALUES (?1, ?2)";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &insert.stmt, nullptr) != SQLITE_OK) fail(db);
        for (int tab = 0; tab < nametab::kTabs; ++tab) {
            sqlite3_reset(insert.stmt);
            sqlite3_bind_int(insert.stmt, 1, tab);
            sqlite3_bind_int64(insert.stmt, 2, counts[static_cast<size_t>(tab)]);
            if (sqlite3_step(insert.stmt) != SQLITE_DONE) fail(db);
        }
        run(db, "RELEASE vantry_tab_rows");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK TO vantry_tab_rows; RELEASE vantry_tab_rows", nullptr, nullptr,
                     nullptr);
        throw;
    }
}

void createTriggers(sqlite3* db) {
    const std::string by = std::string(" UPDATE ") + kCountsTable + " SET rows = rows ";
    const auto tabOf = [](const char* row) {
        return std::string("vantry_tab(") + row + "." + kKey + ")";
    };
    run(db,
        "CREATE TEMP TRIGGER IF NOT EXISTS vantry_tab_rows_insert AFTER INSERT ON main.Passwd"
        " BEGIN" +
            by + "+ 1 WHERE tab = " + tabOf("NEW") + "; END");
    run(db,
        "CREATE TEMP TRIGGER IF NOT EXISTS vantry_tab_rows_delete AFTER DELETE ON main.Passwd"
        " BEGIN" +
            by + "- 1 WHERE tab = " + tabOf("OLD") + "; END");
    run(db,
        std::string("CREATE TEMP TRIGGER IF NOT EXISTS vantry_tab_rows_rename AFTER UPDATE OF ") +
            kKey + " ON main.Passwd WHEN " + tabOf("OLD") + " IS NOT " + tabOf("NEW") + " BEGIN" +
            by + "- 1 WHERE tab = " + tabOf("OLD") + ";" + by + "+ 1 WHERE tab = " + tabOf("NEW") +
            "; END");
}

}  // namespace

void ensure(sqlite3* db, bool inStep) {
    run(db, std::string("CREATE TABLE IF NOT EXISTS main.") + kCountsTable +
                " (tab INTEGER PRIMARY KEY, rows INTEGER NOT NULL)");
    if (!inStep || !complete(db)) recount(db);
    createTriggers(db);
}

std::int64_t rows(sqlite3* db, int tab) {
    Statement s;
    const std::string sql =
        tab == kAll ? std::string("SELECT sum(rows) FROM main.") + kCountsTable
                    : std::string("SELECT rows FROM main.") + kCountsTable + " WHERE tab = ?1";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) return -1;
    if (tab != kAll) sqlite3_bind_int(s.stmt, 1, tab);
    if (sqlite3_step(s.stmt) != SQLITE_ROW || sqlite3_column_type(s.stmt, 0) == SQLITE_NULL)
        return -1;
    return sqlite3_column_int64(s.stmt, 0);
}

}  // namespace tabcounts
