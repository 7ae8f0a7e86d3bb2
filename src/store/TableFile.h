#pragma once

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>

// One open account table file. All queries on the same file share one connection, so
// that a write through one is seen by the others at once.
//
// This is the only place that opens a table file and the only place told that a write
// has been committed.
class TableFile {
  public:
    // Name of the table inside every table file.
    static constexpr const char* kTableName = "Passwd";

    ~TableFile();
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    // Opens (or shares) the table file at path. Throws EDatabaseError when it is
    // missing, is not a table file or cannot be read; the file is never changed then.
    static std::shared_ptr<TableFile> open(const std::string& path);

    // Creates an empty table file at path. Throws when path exists or cannot be made.
    static void createEmpty(const std::string& path);

    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }

    // Width of a column in Shift-JIS bytes; 0 when the column has no width.
    int columnWidth(const std::string& column) const;

    // Runs fn inside one transaction; rolls back and rethrows when fn throws.
    template <class Fn>
    void writeTransaction(Fn&& fn);

    // Throws EDatabaseError with the connection's message.
    [[noreturn]] void fail(const std::string& context) const;
    void exec(const char* sql) const;

  private:
    TableFile(std::string path, sqlite3* db);
    void readColumnWidths();
    void committed();

    std::string path_;
    sqlite3* db_;
    std::map<std::string, int> widths_;
};

template <class Fn>
void TableFile::writeTransaction(Fn&& fn) {
    exec("BEGIN IMMEDIATE");
    try {
        fn();
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    exec("COMMIT");
    committed();
}
