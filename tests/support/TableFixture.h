#pragma once

#include <array>
#include <string>
#include <vector>

// One account row in the table's column order.
using Account = std::array<std::string, 6>;

// A temporary program directory with a table file in it.
class TableDir {
  public:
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

    // Creates Passwd.db holding these rows (stored directly, not through a query).
    void createTable(const std::vector<Account>& rows = {}) const;
    // From now on the table refuses to store a row with this name, as a failing disk
    // or engine would, in the middle of a batch.
    void refuseInsertsOf(const std::string& name) const;
    // Every stored row, sorted by software name.
    std::vector<Account> rows() const;
    std::vector<std::string> names() const;

  private:
    std::string path_;  // without a trailing separator
};

// Names from rows, in order.
std::vector<std::string> namesOf(const std::vector<Account>& rows);
// A row with just a software name.
Account named(const std::string& name);
