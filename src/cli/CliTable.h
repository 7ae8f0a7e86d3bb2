#pragma once

#include <array>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "store/AccountModule.h"
#include "store/OpenTable.h"
#include "store/ProgramFolders.h"

class PasswordInput;
class Query;

// The table file as vantry-cli holds it for one command: the in-use file taken first (so
// that a running window refuses to open it, and the tool refuses while the window runs),
// then unlocked with the master password. Writes go through the data module's queries and
// update statements, each saved and backed up as the window saves it.
class CliTable {
  public:
    // The table of the folder rule: the folder of this program when it holds Passwd.db or
    // tesk.ini (a portable Vantry with the tool beside it), else the user's XDG data
    // folder. The tool's folder counting as portable only by what it holds, never because
    // it may be written, keeps ~/bin or a build folder from growing a table.
    static ProgramFolders folders();
    static std::string defaultPath() { return folders().tablePath(); }

    // What a command does with the table: a command that only reads has it read where it
    // lies when it can (TableFile::unlockToRead), and writes nothing.
    enum class Use { Write, Read };

    // Keeps as many backups as the window's settings say (backupsetting). Takes the
    // in-use file (TableInUse), checks the file is an encrypted table
    // (TableFileMissing, PlainTableFile, NotATableFile), then reads the master password
    // and unlocks it (WrongPassword and the other errors of TableFile::unlock).
    CliTable(const std::string& path, PasswordInput& passwords, Use use = Use::Write);
    ~CliTable();
    CliTable(const CliTable&) = delete;
    CliTable& operator=(const CliTable&) = delete;

    OpenTable& open() { return open_; }
    AccountModule& module() { return module_; }

    // The query of one index tab, open on this table, ready for cached writes.
    Query& openQuery(Query& query);
    // Hands each name of an index tab's query to take, in the list's order, reading the
    // names alone.
    void forEachName(const Query& query, const std::function<void(std::string_view)>& take);
    // The query of the tab that lists name, open, its current row on the account with
    // that name; nullptr when there is none.
    Query* find(const std::string& name);
    // Whether an account has this software name (the table's key).
    bool holds(const std::string& name) const;
    // The six fields of the account with this name, in the table's order, read by the
    // table's key; nullopt when there is none.
    std::optional<std::array<std::string, 6>> read(const std::string& name) const;

    // Says once on out a backup that failed during this command.
    void reportBackupProblem(std::ostream& out, const std::string& prefix);

  private:
    std::optional<std::array<std::string, 6>> readColumns(const std::string& name,
                                                          int columns) const;

    OpenTable open_;
    AccountModule module_;
};
