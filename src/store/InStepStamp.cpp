#include "store/InStepStamp.h"

#include <string>

#include "store/DbError.h"
#include "store/JapaneseOrder.h"
#include "store/NameTab.h"
#include "store/SqlStatement.h"

namespace instepstamp {

namespace {

// The rules the kept tables follow: the collator's (through the order index's name) and
// the tabs'.
std::string rules() {
    return japaneseorder::orderIndexName() + "/tabs" + std::to_string(nametab::kRulesVersion);
}

}  // namespace

std::optional<std::uint32_t> commitCount(sqlite3* db, const char* schema) {
    // Read from the database's file as its last commit left it, whether the image is in
    // memory or in a sealed file.
    sqlite3_file* file = nullptr;
    sqlite3_int64 size = 0;
    if (sqlite3_file_control(db, schema, SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods || file->pMethods->xFileSize(file, &size) != SQLITE_OK || size < 100)
        return std::nullopt;
    unsigned char count[4];
    if (file->pMethods->xRead(file, count, sizeof count, 24) != SQLITE_OK) return std::nullopt;
    return (std::uint32_t{count[0]} << 24) | (std::uint32_t{count[1]} << 16) |
           (std::uint32_t{count[2]} << 8) | std::uint32_t{count[3]};
}

bool holds(sqlite3* db, const char* schema) try {
    const auto count = commitCount(db, schema);
    if (!count) return false;
    SqlStatement s(db, std::string("SELECT count, rules FROM \"") + schema + "\"." + kStampTable);
    if (!s.step()) return false;
    const bool same =
        s.integer(0) == static_cast<std::int64_t>(*count) && !s.isNull(1) && s.text(1) == rules();
    return same && !s.step();
} catch (const DatabaseError&) {
    return false;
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
    SqlStatement(db, "DELETE FROM " + table).step();
    SqlStatement insert(db, "INSERT INTO " + table + " (count, rules) VALUES (?1, ?2)");
    // The header holds the count as four bytes: it wraps.
    insert.bindInteger(1, static_cast<std::uint32_t>(countAtBegin + 1));
    insert.bindText(2, text);
    insert.step();
}

}  // namespace instepstamp
