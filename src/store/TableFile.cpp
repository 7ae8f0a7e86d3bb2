#include "store/TableFile.h"

#include <filesystem>

#include "store/DbError.h"

namespace {

std::map<std::string, std::weak_ptr<TableFile>>& openFiles() {
    static std::map<std::string, std::weak_ptr<TableFile>> files;
    return files;
}

std::string canonicalKey(const std::string& path) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : canonical.string();
}

// Declared width of a column type such as VARCHAR(64); 0 when none is given.
int declaredWidth(const std::string& type) {
    const auto open = type.find('(');
    const auto close = type.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return 0;
    try {
        return std::stoi(type.substr(open + 1, close - open - 1));
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

TableFile::TableFile(std::string path, sqlite3* db) : path_(std::move(path)), db_(db) {}

TableFile::~TableFile() {
    sqlite3_close_v2(db_);
}

std::shared_ptr<TableFile> TableFile::open(const std::string& path) {
    const std::string key = canonicalKey(path);
    auto& files = openFiles();
    if (auto existing = files[key].lock()) return existing;

    const std::string cannotOpen = "テーブルファイル " + path + " を開けません";
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw EDatabaseError(cannotOpen + " (" + reason + ")");
    }
    std::shared_ptr<TableFile> file(new TableFile(path, db));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);
    try {
        // Names are indexed by their exact first character: 'a%' and 'A%' differ.
        file->exec("PRAGMA case_sensitive_like = ON");
        file->readColumnWidths();
    } catch (const EDatabaseError& e) {
        throw EDatabaseError(cannotOpen + " (" + e.what() + ")");
    }
    files[key] = file;
    return file;
}

void TableFile::createEmpty(const std::string& path) {
    if (std::filesystem::exists(path)) throw EDatabaseError(path + " はすでに存在します");
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::string error;
    if (rc != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    } else {
        // Software names identify the rows, so the name is the key.
        const char* schema =
            "CREATE TABLE Passwd ("
            " ソフトウェア名 VARCHAR(100) NOT NULL PRIMARY KEY,"
            " ユーザーID VARCHAR(100) NOT NULL DEFAULT '',"
            " パスワード VARCHAR(100) NOT NULL DEFAULT '',"
            " 作者ホームページ VARCHAR(255) NOT NULL DEFAULT '',"
            " 作者メールアドレス VARCHAR(255) NOT NULL DEFAULT '',"
            " 備考 VARCHAR(4000) NOT NULL DEFAULT '') WITHOUT ROWID";
        char* message = nullptr;
        if (sqlite3_exec(db, schema, nullptr, nullptr, &message) != SQLITE_OK) {
            error = message ? message : "CREATE TABLE failed";
            sqlite3_free(message);
        }
    }
    sqlite3_close_v2(db);
    if (error.empty()) {
        // The table holds passwords: only its owner may read it.
        std::error_code ec;
        std::filesystem::permissions(
            path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    } else {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        throw EDatabaseError("テーブルファイル " + path + " を作成できません (" + error + ")");
    }
}

int TableFile::columnWidth(const std::string& column) const {
    const auto it = widths_.find(column);
    return it == widths_.end() ? 0 : it->second;
}

void TableFile::fail(const std::string& context) const {
    std::string message = sqlite3_errmsg(db_);
    const int code = sqlite3_extended_errcode(db_);
    if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE)
        message = dbtext::kDuplicateName;
    throw EDatabaseError(context.empty() ? message : context + ": " + message);
}

void TableFile::exec(const char* sql) const {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail("");
}

void TableFile::readColumnWidths() {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = std::string("PRAGMA table_info(\"") + kTableName + "\")";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) fail("");
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto text = [&](int col) {
            const auto* p = sqlite3_column_text(stmt, col);
            return std::string(p ? reinterpret_cast<const char*>(p) : "");
        };
        widths_[text(1)] = declaredWidth(text(2));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) fail("");
    if (widths_.empty())
        throw EDatabaseError(std::string("テーブル ") + kTableName + " がありません");
}

void TableFile::committed() {
    // The table file on disk now holds the write; nothing else to do for a plain file.
}
