/*
 * Builds, changes and reads back Passwd tables in a temporary directory. Encrypted tables are
 * written through an OpenTable, made on first use and kept per path; plain ones are written
 * through SQLite directly. Reading back goes past the open tables to the file on disk, so a test
 * sees what was saved and not what a connection holds. The table of tablePath() can be lent to a
 * window, and lent_ then stands in for table_ until tableGone().
 */
#include "support/TableFixture.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "container/FileHandle.h"
#include "container/SealedFile.h"
#include "store/TableFile.h"
#include "support/PlainTable.h"
#include "support/PrivateRuntimeFolder.h"

namespace {

// Every test program with tables keeps their in-use files in a runtime folder of its own.
const PrivateRuntimeFolder runtimeFolder;

// Runs one prepared statement for every row. Both callers wrap it in a transaction, so the rows
// are saved together.
void insertRows(sqlite3* db, const std::vector<Account>& rows) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Passwd VALUES (?,?,?,?,?,?)", -1, &stmt, nullptr);
    for (const Account& row : rows) {
        // A statement that has been stepped must be reset before it takes new values.
        sqlite3_reset(stmt);
        // SQL parameters count from 1 and the array from 0: row[0] goes to the first and row[5] to
        // the sixth.
        for (int i = 0; i < 6; ++i)
            sqlite3_bind_text(stmt, i + 1, row[i].c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            sqlite3_finalize(stmt);
            throw std::runtime_error(sqlite3_errmsg(db));
        }
    }
    sqlite3_finalize(stmt);
}

std::vector<Account> selectRows(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM Passwd ORDER BY ソフトウェア名", -1, &stmt, nullptr);
    std::vector<Account> result;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        Account row;
        for (int i = 0; i < 6; ++i) {
            // A NULL column gives a null pointer, which a std::string cannot be made from. It is
            // read as "", so the result does not tell NULL from empty text.
            const auto* text = sqlite3_column_text(stmt, i);
            row[i] = text ? reinterpret_cast<const char*>(text) : "";
        }
        result.push_back(row);
    }
    sqlite3_finalize(stmt);
    return result;
}

// A connection on the decrypted image of an encrypted table file.
sqlite3* openSealed(const std::string& path, const std::string& password) {
    const SealedFile sealed = SealedFile::parse(path, FileHandle::readWhole(path));
    const ContainerKey key = sealed.deriveKey(password);
    const auto size = sealed.imageSize();
    // SQLite's own allocator is needed here: with FREEONCLOSE, closing the connection frees the
    // image by sqlite3_free.
    auto* image = static_cast<unsigned char*>(sqlite3_malloc64(size));
    sealed.open(key, image);
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    // Passed both as the size of the database and as the size of the buffer, which leaves no room
    // to grow; reading needs none.
    const auto n = static_cast<sqlite3_int64>(size);
    if (sqlite3_deserialize(db, "main", image, n, n, SQLITE_DESERIALIZE_FREEONCLOSE) != SQLITE_OK)
        throw std::runtime_error("cannot load the decrypted table");
    return db;
}

}  // namespace

TableDir::TableDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "vantry-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
    path_ = pattern;
}

TableDir::~TableDir() {
    // The tables kept here are closed before their files are removed.
    forget();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Closes the tables owned here. A lent one belongs to the window, so just the pointer to it is
// dropped.
void TableDir::forget() {
    table_.reset();
    lent_ = nullptr;
    others_.clear();
}

// The lent table comes first: table_ is empty while a window has it, and a second OpenTable would
// otherwise be made for the same file.
OpenTable& TableDir::table() const {
    if (lent_) return *lent_;
    if (!table_) table_ = std::make_unique<OpenTable>(tablePath());
    return *table_;
}

// The first call makes sure that there is a table to hand over. Between two calls tableGone() is
// needed, since while a table is lent table_ is empty and there is nothing to move.
std::unique_ptr<OpenTable> TableDir::takeTable() const {
    table();
    // Taken before the move, which empties table_.
    lent_ = table_.get();
    return std::move(table_);
}

// The directory's own path goes to table(), so that a lent table is found too. Paths are compared
// as text: another spelling of the same path counts as another table.
OpenTable& TableDir::tableAt(const std::string& path) const {
    if (path == tablePath()) return table();
    auto& table = others_[path];
    if (!table) table = std::make_unique<OpenTable>(path);
    return *table;
}

// Swapping leaves the old directory with other, whose destructor then closes its tables and
// removes it.
TableDir& TableDir::operator=(TableDir&& other) noexcept {
    std::swap(path_, other.path_);
    std::swap(table_, other.table_);
    std::swap(lent_, other.lent_);
    std::swap(others_, other.others_);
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
    createTableAt(tablePath(), rows);
}

void TableDir::createTableAt(const std::string& path, const std::vector<Account>& rows) const {
    OpenTable& table = tableAt(path);
    table.create(kPassword, cheap());
    const auto file = table.table();
    if (!rows.empty()) file->writeTransaction([&] { insertRows(file->handle(), rows); });
}

// The connection is closed at the end, so that the file can then be converted or opened by others.
void TableDir::createPlainTable(const std::vector<Account>& rows) const {
    plaintable::create(tablePath());
    sqlite3* db = nullptr;
    sqlite3_open(tablePath().c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    insertRows(db, rows);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void TableDir::convertPlainTable() const {
    table().convertPlain(kPassword, cheap());
}

// The trigger empties PasswdInStep after each insert into it, so no record is left when fn's
// transaction is saved. Being TEMP, it belongs to this connection and is not stored in the table
// file.
void writeAsEarlierVersion(TableFile& file, const std::function<void(sqlite3*)>& fn) {
    sqlite3* db = file.handle();
    const auto run = [db](const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    };
    // What records the transaction as this program's is undone as it is written.
    run("CREATE TEMP TRIGGER unrecorded AFTER INSERT ON main.PasswdInStep"
        " BEGIN DELETE FROM PasswdInStep; END");
    // The trigger is dropped on both ways out; left in place, it would go on emptying the records
    // of later transactions on this connection.
    try {
        file.writeTransaction([&] { fn(db); });
    } catch (...) {
        run("DROP TRIGGER temp.unrecorded");
        throw;
    }
    run("DROP TRIGGER temp.unrecorded");
}

void TableDir::change(const std::function<void(sqlite3*)>& fn) const {
    auto file = table().table();
    file->writeTransaction([&] { fn(file->handle()); });
}

// The trigger is saved in the table file and so outlasts a reopening. ABORT undoes the refused
// statement but leaves the transaction open, with the rows before it. The name is set between
// single quotes in the SQL and must contain none.
void TableDir::refuseInsertsOf(const std::string& name) const {
    change([&](sqlite3* db) {
        const std::string sql =
            "CREATE TRIGGER refuse BEFORE INSERT ON Passwd WHEN NEW.ソフトウェア名 = '" + name +
            "' BEGIN SELECT RAISE(ABORT, '" + name + " refused'); END";
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot add the trigger");
    });
}

// Its trigger has another name than the one in refuseInsertsOf(), so a table can have both. A
// second call on the same table throws, as the trigger exists already.
void TableDir::refuseDeletesOf(const std::string& name) const {
    change([&](sqlite3* db) {
        const std::string sql =
            "CREATE TRIGGER keep BEFORE DELETE ON Passwd WHEN OLD.ソフトウェア名 = '" + name +
            "' BEGIN SELECT RAISE(ABORT, '" + name + " kept'); END";
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot add the trigger");
    });
}

// The password matters just for a file that is not plain.
std::vector<Account> TableDir::rowsAt(const std::string& path, const std::string& password) {
    sqlite3* db = nullptr;
    if (TableFile::probe(path) == TableFile::Kind::Plain) {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open table");
    } else {
        db = openSealed(path, password);
    }
    auto result = selectRows(db);
    sqlite3_close(db);
    return result;
}

std::vector<Account> TableDir::rows() const {
    return rowsAt(tablePath());
}

std::vector<std::string> TableDir::names() const {
    return namesOf(rows());
}

std::vector<std::string> namesOf(const std::vector<Account>& rows) {
    std::vector<Account>::size_type n = rows.size();
    std::vector<std::string> names;
    names.reserve(n);
    for (const auto& row : rows) names.push_back(row[0]);
    return names;
}

// The other five columns are empty strings, which insertRows() stores as empty text and not as
// NULL.
Account named(const std::string& name) {
    return {name, "", "", "", "", ""};
}
