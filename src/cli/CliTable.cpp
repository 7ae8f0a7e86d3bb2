/*
 * Opens an encrypted table for the length of one command and finds accounts in it in two ways. The
 * constructor claims the file, checks its kind and unlocks it, so the other methods can count on
 * an open table. find goes through the query of an index tab and leaves it on the account's row,
 * ready for changes, while holds and read ask SQLite directly by name and touch no query. The
 * queries point to the open table, which therefore has to outlast their use.
 */
#include "cli/CliTable.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "cli/BackupSetting.h"
#include "cli/PasswordInput.h"
#include "container/TableFileError.h"
#include "store/AccountColumns.h"
#include "store/NameTab.h"
#include "store/ProgramFoldersError.h"
#include "store/Query.h"
#include "store/QueryPlan.h"
#include "store/ResultReader.h"
#include "store/RowBlock.h"
#include "store/SqlText.h"
#include "store/TableFileName.h"

namespace {

// Follows the link to the running executable, so the result does not depend on the current folder
// or on how the tool was started. The closing slash is needed because file names are appended
// directly; if the link cannot be read, the current folder stands in.
std::string programFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "./";
    return self.parent_path().string() + "/";
}

// kOther is tested first so that the range test below does not see it. Letter tabs count from
// kFirstLetter, so that tab is index 0 of the letter queries; the remaining numbers index the kana
// queries as they are.
Query& tabQuery(AccountModule& module, int tab) {
    if (tab == nametab::kOther) return module.JP11;
    if (tab >= nametab::kFirstLetter)
        return *module.letterQueries().at(tab - nametab::kFirstLetter);
    return *module.kanaRowQueries().at(tab);
}

}  // namespace

ProgramFolders CliTable::folders() {
    ProgramFolders::ProgramFolder program;
    program.path = programFolder();
    program.holdsTable = std::filesystem::exists(tablefilename::in(program.path));
    program.holdsSettings =
        std::filesystem::exists(program.path + std::string(ProgramFolders::kSettingsName));
    program.writable = false;
    return ProgramFolders::choose(program, ProgramFolders::Environment::ofProcess());
}

CliTable::CliTable(const std::string& path, PasswordInput& passwords, Use use) : open_(path) {
    try {
        // The settings come from the folder rule, even when path names a table somewhere else.
        open_.backups().setKeep(
            backupsetting::read(folders().settingsPath(), AutomaticBackups::kDefaultKeep));
    } catch (const ProgramFoldersError&) {
        // No settings folder (no HOME) while a table was named: the default count.
    }
    // A missing file is said as such, not as an in-use file that cannot be made.
    if (open_.probe() == TableFile::Kind::Missing) throw TableFileMissing(path);
    open_.claim();
    // Probed again because the file may have gone or changed between the first look and the claim;
    // this second answer decides.
    switch (open_.probe()) {
        case TableFile::Kind::Missing:
            throw TableFileMissing(path);
        case TableFile::Kind::Plain:
            throw PlainTableFile(path);
        case TableFile::Kind::Other:
            throw NotATableFile(path);
        case TableFile::Kind::Encrypted:
            break;
    }
    // Asked for after the checks, so nobody types a password for a file that is missing, in use or
    // not an encrypted table.
    const SecretText master = passwords.master();
    if (use == Use::Read)
        open_.unlockToRead(master.view());
    else
        open_.unlock(master.view());
}

CliTable::~CliTable() {
    // The module goes first, since its queries hold a pointer to open_.
    module_.release();
    open_.release();
}

Query& CliTable::openQuery(Query& query) {
    // A query left open by an earlier call is closed before its settings change, so calling this
    // again starts it afresh.
    query.close();
    query.setTable(&open_);
    query.setUpdateObject(&module_.QueryUpdate);
    query.setCachedUpdates(true);
    query.open();
    return query;
}

void CliTable::forEachName(const Query& query, const std::function<void(std::string_view)>& take) {
    ResultReader reader(open_.table(), sqltext::resolveTableName(query.sql), query.sql,
                        std::string("\"") + QueryPlan::keyColumn() + "\"");
    const auto& names = reader.columnNames();
    const auto key = std::find(names.begin(), names.end(), QueryPlan::keyColumn());
    // Falls back to the first column when the key column is not among the names.
    const int column = key == names.end() ? 0 : static_cast<int>(key - names.begin());
    RowBlock block(static_cast<int>(names.size()));
    // A part at a time, so that a long list is not held whole.
    while (!reader.exhausted()) {
        reader.read(4096, block,
                    [&](RowBlock::Record record, bool) { take(block.cell(record, column)); });
        // Empties the block for the next part, so take should copy a name it wants to keep.
        block.clear();
    }
}

Query* CliTable::find(const std::string& name) {
    Query& query = openQuery(tabQuery(module_, nametab::of(name)));
    // Rows are loaded as the search reaches them, and a match near the top leaves the rest unread.
    // A fetch that adds no shown row does not end the search while more can be fetched; nullptr
    // means the list is exhausted. A later find on the same tab reopens the same query and so
    // moves the row found here.
    for (int row = 0;; ++row) {
        while (row >= query.shownRowCount() && query.canFetchMore()) query.fetchMore();
        if (row >= query.shownRowCount()) return nullptr;
        if (query.shownText(row, accountcolumns::kSoftwareName) == name) {
            query.moveTo(row);
            return &query;
        }
    }
}

bool CliTable::holds(const std::string& name) const {
    // One column is enough to tell whether there is a row.
    return readColumns(name, 1).has_value();
}

std::optional<std::array<std::string, 6>> CliTable::read(const std::string& name) const {
    return readColumns(name, 6);
}

// columns has to be 1 to 6; fields beyond it stay empty strings in the result.
std::optional<std::array<std::string, 6>> CliTable::readColumns(const std::string& name,
                                                                int columns) const {
    const auto& table = open_.table();
    std::string sql = "SELECT ";
    for (int i = 0; i < columns; ++i)
        sql += std::string(i ? "," : "") + accountcolumns::kNames.at(i);
    sql += std::string(" FROM ") + TableFile::kTableName + " WHERE " +
           accountcolumns::kNames[accountcolumns::kSoftwareName] + " = ?";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(table->handle(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        table->fail("SELECT");
    // The name is bound, not pasted into the SQL, so quotes in it do no harm. SQLITE_STATIC makes
    // no copy, which works because name outlives the statement.
    sqlite3_bind_text(statement, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    const int step = sqlite3_step(statement);
    std::optional<std::array<std::string, 6>> row;
    if (step == SQLITE_ROW) {
        row.emplace();
        for (int i = 0; i < columns; ++i) {
            const auto* text = sqlite3_column_text(statement, i);
            // A NULL column gives a null pointer and leaves its field empty.
            if (text) (*row)[i] = reinterpret_cast<const char*>(text);
        }
    }
    // Finalized before the result of the step is judged, so the statement is released on the
    // failure path too. The texts were copied into row by then, as SQLite's pointers end here.
    sqlite3_finalize(statement);
    if (step != SQLITE_ROW && step != SQLITE_DONE) table->fail("SELECT");
    return row;
}

void CliTable::reportBackupProblem(std::ostream& out, const std::string& prefix) {
    if (const auto problem = open_.backups().takeProblem()) out << prefix << *problem << '\n';
}
