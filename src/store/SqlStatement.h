/*
 * Carries a statement through its cycle: prepared on construction, bound, stepped, read while step
 * returns true, and reset before the next round. Parameters count from 1 and columns from 0, as in
 * SQLite.
 */
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "store/DbError.h"

// One prepared statement, finalized when it goes; a failure to prepare or to step throws
// DatabaseError with the engine's message. Bound text and blobs are not copied: they must
// outlive the step.
class SqlStatement {
  public:
    SqlStatement(sqlite3* db, const std::string& sql) : db_(db) {
        // When preparing fails, SQLite leaves stmt_ null, so throwing here leaks nothing although
        // the destructor will not run.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) fail();
    }
    ~SqlStatement() { sqlite3_finalize(stmt_); }
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    sqlite3_stmt* get() const { return stmt_; }
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) fail();
        return false;
    }
    // Clearing the bindings drops the pointers to the caller's bytes. Parameters not bound again
    // are NULL in the next run.
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    void bindText(int i, const std::string& text) {
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    void bindInteger(int i, std::int64_t value) { sqlite3_bind_int64(stmt_, i, value); }
    void bindBlob(int i, const std::string& bytes) {
        sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    }
    // Uses the byte count, so zero bytes inside a value are kept. NULL and an empty value both
    // give ""; isNull tells them apart.
    std::string text(int col) const {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
        return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
    }
    // Points into SQLite's own memory: the view ends with the next step, reset or finalize, so use
    // text for anything kept longer.
    std::string_view view(int col) const {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
        return {p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))};
    }
    bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }

  private:
    [[noreturn]] void fail() const {
        throw DatabaseError(
            dbtext::engineMessage("", sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};
