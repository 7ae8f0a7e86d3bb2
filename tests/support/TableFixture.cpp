#include "support/TableFixture.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "store/TableFile.h"

TableDir::TableDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "vantry-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
    path_ = pattern;
}

TableDir::~TableDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

TableDir& TableDir::operator=(TableDir&& other) noexcept {
    std::swap(path_, other.path_);
    return *this;
}

std::string TableDir::dir() const {
    return path_ + "/";
}
std::string TableDir::tablePath() const {
    return dir() + "Passwd.db";
}
std::string TableDir::exePath() const {
    return dir() + "Vantry";
}

void TableDir::createTable(const std::vector<Account>& rows) const {
    TableFile::createEmpty(tablePath());
    sqlite3* db = nullptr;
    sqlite3_open(tablePath().c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO Passwd VALUES (?,?,?,?,?,?)", -1, &stmt, nullptr);
    for (const Account& row : rows) {
        sqlite3_reset(stmt);
        for (int i = 0; i < 6; ++i)
            sqlite3_bind_text(stmt, i + 1, row[i].c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void TableDir::refuseInsertsOf(const std::string& name) const {
    sqlite3* db = nullptr;
    sqlite3_open(tablePath().c_str(), &db);
    const std::string sql =
        "CREATE TRIGGER refuse BEFORE INSERT ON Passwd WHEN NEW.ソフトウェア名 = '" + name +
        "' BEGIN SELECT RAISE(ABORT, '" + name + " refused'); END";
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot add the trigger");
}

std::vector<Account> TableDir::rows() const {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(tablePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open table");
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM Passwd ORDER BY ソフトウェア名", -1, &stmt, nullptr);
    std::vector<Account> result;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        Account row;
        for (int i = 0; i < 6; ++i) {
            const auto* text = sqlite3_column_text(stmt, i);
            row[i] = text ? reinterpret_cast<const char*>(text) : "";
        }
        result.push_back(row);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

std::vector<std::string> TableDir::names() const {
    return namesOf(rows());
}

std::vector<std::string> namesOf(const std::vector<Account>& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row[0]);
    return names;
}

Account named(const std::string& name) {
    return {name, "", "", "", "", ""};
}
