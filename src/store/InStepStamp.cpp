#include "store/InStepStamp.h"

#include <string>

#include "store/DbError.h"
#include "store/JapaneseOrder.h"
#include "store/NameTab.h"

namespace instepstamp {

namespace {

// The rules the kept tables follow: the collator's (through the order index's name) and
// the tabs'.
std::string rules() {
    return japaneseorder::orderIndexName() + "/tabs" + std::to_string(nametab::kRulesVersion);
}

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

}  // namespace

std::optional<std::uint32_t> commitCount(sqlite3* db, const char* schema) {
    sqlite3_int64 size = 0;
    const unsigned char* image = sqlite3_serialize(db, schema, &size, SQLITE_SERIALIZE_NOCOPY);
    if (!image || size < 100) return std::nullopt;
    return (std::uint32_t{image[24]} << 24) | (std::uint32_t{image[25]} << 16) |
           (std::uint32_t{image[26]} << 8) | std::uint32_t{image[27]};
}

bool holds(sqlite3* db, const char* schema) {
    const auto count = commitCount(db, schema);
    if (!count) return false;
    Statement s;
    const std::string sql =
        std::string("SELECT count, rules FROM \"") + schema + "\"." + kStampTable;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) return false;
    if (sqlite3_step(s.stmt) != SQLITE_ROW) return false;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 1));
    const bool same = sqlite3_column_int64(s.stmt, 0) == static_cast<sqlite3_int64>(*count) &&
                      text && rules() == text;
    return same && sqlite3_step(s.stmt) == SQLITE_DONE;
}

void ensure(sqlite3* db) {
    const std::string sql = std::string("CREATE TABLE IF NOT EXISTS main.") + kStampTable +
                            " (count INTEGER NOT NULL, rules TEXT NOT NULL)";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DatabaseError(
            dbtext::engineMessage("", sqlite3_extended_errcode(db), sqlite3_errmsg(db)));
}

void record(sqlite3* db, std::uint32_t countAtBegin) {
    const std::string table = std::string("main.") + kStampTable;
    const std::string text = rules();
    Statement s;
    if (sqlite3_exec(db, ("DELETE FROM " + table).c_str(), nullptr, nullptr, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, ("INSERT INTO " + table + " (count, rules) VALUES (?1, ?2)").c_str(),
                           -1, &s.stmt, nullptr) == SQLITE_OK) {
        // The header holds the count as four bytes: it wraps.
        sqlite3_bind_int64(s.stmt, 1, static_cast<std::uint32_t>(countAtBegin + 1));
        sqlite3_bind_text(s.stmt, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(s.stmt) == SQLITE_DONE) return;
    }
    throw DatabaseError(
        dbtext::engineMessage("", sqlite3_extended_errcode(db), sqlite3_errmsg(db)));
}

}  // namespace instepstamp
