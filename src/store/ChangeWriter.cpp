/*
 * Writes one changed row at a time through up to three prepared statements, one for each kind of
 * change. write() gets the statement from prepare(), fills its parameters from the caller's values
 * by field position, runs it and checks how many rows it touched. The file, the update statements
 * and the field names are held by reference, so they must outlive the writer.
 */
#include "store/ChangeWriter.h"

#include <algorithm>

#include "store/DbError.h"
#include "store/SqlText.h"
#include "store/TableFile.h"
#include "store/UpdateStatements.h"

ChangeWriter::ChangeWriter(TableFile& file, const UpdateStatements& update,
                           const std::vector<std::string>& fieldNames)
    : file_(file), update_(update), fieldNames_(fieldNames) {}

ChangeWriter::~ChangeWriter() {
    // Finalizing a null statement does nothing, so a kind that was never used needs no check.
    for (const Prepared& p : prepared_) sqlite3_finalize(p.stmt);
}

const std::string& ChangeWriter::statementFor(Kind kind) const {
    switch (kind) {
        case Kind::Insert:
            return update_.insertSql;
        case Kind::Modify:
            return update_.modifySql;
        case Kind::Delete:
            return update_.deleteSql;
    }
    return update_.insertSql;
}

// Prepares the statement and binds each parameter to its field once, so that a batch
// looks up no names per row.
ChangeWriter::Prepared& ChangeWriter::prepare(Kind kind) {
    Prepared& p = prepared_[static_cast<int>(kind)];
    if (p.stmt) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        sqlite3_reset(p.stmt);
        sqlite3_clear_bindings(p.stmt);
        return p;
    }
    const std::string sql = sqltext::resolveTableName(statementFor(kind));
    if (sqlite3_prepare_v2(file_.handle(), sql.c_str(), -1, &p.stmt, nullptr) != SQLITE_OK)
        file_.fail("");
    const int count = sqlite3_bind_parameter_count(p.stmt);
    for (int i = 1; i <= count; ++i) {
        const char* raw = sqlite3_bind_parameter_name(p.stmt, i);
        // Skips the marker character that SQLite includes in the name: ":OLD_X" becomes "OLD_X",
        // then field X with old set.
        std::string name = raw ? raw + 1 : "";
        const bool old = name.rfind("OLD_", 0) == 0;
        if (old) name.erase(0, 4);
        const auto it = std::find(fieldNames_.begin(), fieldNames_.end(), name);
        if (it == fieldNames_.end())
            throw DatabaseError(dbtext::format(dbtext::kUnknownField, name));
        p.parameters.push_back({static_cast<int>(it - fieldNames_.begin()), old});
    }
    return p;
}

void ChangeWriter::write(Kind kind, const Values& values, const Values& old) {
    Prepared& p = prepare(kind);
    for (std::size_t i = 0; i < p.parameters.size(); ++i) {
        const Parameter& parameter = p.parameters[i];
        // A deletion has only the values as read, an insertion only the new ones.
        const Values& from = !values || (parameter.old && old) ? old : values;
        // The text is bound without a copy, so the caller's storage must stay unchanged until the
        // step below.
        const std::string_view text = from(parameter.field);
        // An empty view may have no data: bound as is it would store NULL.
        sqlite3_bind_text(p.stmt, static_cast<int>(i + 1), text.data() ? text.data() : "",
                          static_cast<int>(text.size()), SQLITE_STATIC);
    }
    if (sqlite3_step(p.stmt) != SQLITE_DONE) file_.fail("");
    // The count is known only once the statement has run; the errors below do not undo what it
    // wrote.
    const int touched = sqlite3_changes(file_.handle());
    if (touched == 0) throw DatabaseError(dbtext::kRowNotFound);
    if (touched > 1) throw DatabaseError(dbtext::kRowNotUnique);
}
