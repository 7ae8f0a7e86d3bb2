#pragma once

#include <sqlite3.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "container/KdfParams.h"
#include "store/OpenTable.h"

class TableFile;

// One account row in the table's column order.
using Account = std::array<std::string, 6>;

// Runs fn on the table in one saved transaction, as a program that keeps nothing in step
// with the accounts (an earlier version) would write it: the next unlock finds the
// transaction not recorded as this program's and checks what it keeps.
void writeAsEarlierVersion(TableFile& file, const std::function<void(sqlite3*)>& fn);

// A temporary program directory with a table file in it. Its tables are encrypted under
// kPassword with the cheapest key derivation, and stay open while the directory lives (or
// while the window given the table keeps it). A program that links it runs with
// XDG_RUNTIME_DIR set to a folder of its own (PrivateRuntimeFolder), where the in-use
// files of its tables go.
class TableDir {
  public:
    static constexpr const char* kPassword = "テスト用マスターパスワード";
    static KdfParams cheap() { return KdfParams::cheapest(); }

    TableDir();
    ~TableDir();
    TableDir(const TableDir&) = delete;
    // A fresh directory takes the place of this one, which is removed.
    TableDir& operator=(TableDir&& other) noexcept;
    // The directory, ending with a separator, as the program's AppDir.
    std::string dir() const;
    std::string tablePath() const;
    // A path for a program file in the directory.
    std::string exePath() const;

    // The open table of tablePath(), closed until a table is created, converted or
    // unlocked in it.
    OpenTable& table() const;
    // Hands the open table of tablePath() to a window, which keeps it; table() still
    // reaches it while the window lives.
    std::unique_ptr<OpenTable> takeTable() const;
    // The window given the table is gone, and the table with it.
    void tableGone() const { lent_ = nullptr; }
    // The open table of another table file, kept with this directory.
    OpenTable& tableAt(const std::string& path) const;

    // Creates Passwd.db holding these rows (stored directly, not through a query) and
    // leaves it open.
    void createTable(const std::vector<Account>& rows = {}) const;
    // The same for a table file elsewhere (see tableAt).
    void createTableAt(const std::string& path, const std::vector<Account>& rows = {}) const;
    // Creates Passwd.db as a plain table file of an earlier version.
    void createPlainTable(const std::vector<Account>& rows = {}) const;
    // Encrypts the plain Passwd.db under kPassword and leaves it open.
    void convertPlainTable() const;
    // Runs fn on the unlocked table in one saved transaction, as another part of the
    // program that writes the table would.
    void change(const std::function<void(sqlite3*)>& fn) const;
    // From now on the table refuses to store a row with this name, as a failing disk
    // or engine would, in the middle of a batch.
    void refuseInsertsOf(const std::string& name) const;
    // The table refuses to delete the row with this name.
    void refuseDeletesOf(const std::string& name) const;
    // Every row stored in the file on disk, sorted by software name; the file is opened
    // anew with kPassword (or read as it stands when it is plain).
    std::vector<Account> rows() const;
    std::vector<std::string> names() const;
    // The rows of the table file at path, read the same way.
    static std::vector<Account> rowsAt(const std::string& path,
                                       const std::string& password = kPassword);

  private:
    void forget();

    std::string path_;  // without a trailing separator
    mutable std::unique_ptr<OpenTable> table_;
    mutable OpenTable* lent_ = nullptr;
    mutable std::map<std::string, std::unique_ptr<OpenTable>> others_;
};

// Names from rows, in order.
std::vector<std::string> namesOf(const std::vector<Account>& rows);
// A row with just a software name.
Account named(const std::string& name);
