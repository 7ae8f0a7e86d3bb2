/*
 * Makes a new SQLite file with an empty Passwd table and refuses a path that exists. A failure is
 * kept as text until the handle is closed; only then is the half-made file removed and the error
 * thrown.
 */
#include "support/PlainTable.h"

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>

namespace plaintable {

void create(const std::string& path) {
    if (std::filesystem::exists(path)) throw std::runtime_error(path + " exists already");
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::string error;
    if (rc != SQLITE_OK) {
        // db is null only when SQLite had no memory for a handle; the code alone then gives the
        // text.
        error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    } else {
        // The table as earlier versions declared it.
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
    // Also needed after a failed open, which usually still hands out a handle. Closing null does
    // nothing.
    sqlite3_close_v2(db);
    std::error_code ec;
    if (!error.empty()) {
        std::filesystem::remove(path, ec);
        throw std::runtime_error("cannot create " + path + ": " + error);
    }
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
}

}  // namespace plaintable
