/*
 * Maintains a small table of account totals per tab beside main.Passwd. ensure creates it, lets
 * recount fill it from the names unless the stored totals can be kept, and then installs triggers
 * that adjust the totals on each insert, delete or rename. The triggers are temporary and live
 * only as long as the connection, and they call the SQL function vantry_tab, which has to be
 * registered before the first write.
 */
#include "store/TabCounts.h"

#include <array>
#include <string>

#include "store/DbError.h"
#include "store/NameTab.h"
#include "store/SqlStatement.h"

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

// One pass over the names, the counts written in one piece.
void recount(sqlite3* db) {
    // Starts at zero for all tabs, so a tab without accounts still gets its row; complete relies
    // on that.
    std::array<std::int64_t, nametab::kTabs> counts{};
    {
        SqlStatement names(db, std::string("SELECT ") + kKey + " FROM main.Passwd");
        while (names.step()) {
            if (names.isNull(0)) continue;
            const int tab = nametab::of(names.view(0));
            if (tab >= 0 && tab < nametab::kTabs) ++counts[static_cast<size_t>(tab)];
        }
    }
    // A savepoint also works inside a transaction that is already open, where BEGIN would fail.
    run(db, "SAVEPOINT vantry_tab_rows");
    try {
        run(db, std::string("DELETE FROM main.") + kCountsTable);
        SqlStatement insert(
            db, std::string("INSERT INTO main.") + kCountsTable + " (tab, rows) VALUES (?1, ?2)");
        for (int tab = 0; tab < nametab::kTabs; ++tab) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            insert.reset();
            insert.bindInteger(1, tab);
            insert.bindInteger(2, counts[static_cast<size_t>(tab)]);
            insert.step();
        }
        run(db, "RELEASE vantry_tab_rows");
    } catch (...) {
        // ROLLBACK TO undoes the writes but leaves the savepoint open, so RELEASE must follow. The
        // result is ignored so that the first error is the one rethrown.
        sqlite3_exec(db, "ROLLBACK TO vantry_tab_rows; RELEASE vantry_tab_rows", nullptr, nullptr,
                     nullptr);
        throw;
    }
}

void createTriggers(sqlite3* db) {
    // The table name carries no schema here because SQLite rejects qualified names in the
    // statements of a trigger body.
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
    // IS NOT treats NULL as an ordinary value, and a rename within one tab changes nothing. A name
    // moving from tab 2 to tab 5 takes 1 from tab 2 and adds 1 to tab 5.
    run(db,
        std::string("CREATE TEMP TRIGGER IF NOT EXISTS vantry_tab_rows_rename AFTER UPDATE OF ") +
            kKey + " ON main.Passwd WHEN " + tabOf("OLD") + " IS NOT " + tabOf("NEW") + " BEGIN" +
            by + "- 1 WHERE tab = " + tabOf("OLD") + ";" + by + "+ 1 WHERE tab = " + tabOf("NEW") +
            "; END");
}

}  // namespace

// One row for every tab, numbered as nametab numbers them.
bool complete(sqlite3* db) try {
    // tab is the primary key, so kTabs distinct integers between 0 and kTabs - 1 leave no gap. A
    // negative total is filtered out and makes the count fall short.
    SqlStatement s(db, std::string("SELECT count(*), min(tab), max(tab) FROM main.") +
                           kCountsTable + " WHERE rows >= 0");
    return s.step() && s.integer(0) == nametab::kTabs && s.integer(1) == 0 &&
           s.integer(2) == nametab::kTabs - 1;
} catch (const DatabaseError&) {
    return false;
}

void ensure(sqlite3* db, bool inStep) {
    run(db, std::string("CREATE TABLE IF NOT EXISTS main.") + kCountsTable +
                " (tab INTEGER PRIMARY KEY, rows INTEGER NOT NULL)");
    if (!inStep || !complete(db)) recount(db);
    createTriggers(db);
}

std::int64_t rows(sqlite3* db, int tab) try {
    SqlStatement s(
        db, tab == kAll ? std::string("SELECT sum(rows) FROM main.") + kCountsTable
                        : std::string("SELECT rows FROM main.") + kCountsTable + " WHERE tab = ?1");
    if (tab != kAll) s.bindInteger(1, tab);
    // sum over an empty table yields one row holding NULL, hence the second test.
    return s.step() && !s.isNull(0) ? s.integer(0) : -1;
} catch (const DatabaseError&) {
    return -1;
}

}  // namespace tabcounts
