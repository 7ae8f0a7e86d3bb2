#include "store/ChangeWriter.h"

#include <algorithm>

#include "store/DbError.h"
#include "store/QueryRows.h"
#include "store/SqlText.h"
#include "store/TableFile.h"
#include "store/UpdateStatements.h"

ChangeWriter::ChangeWriter(TableFile& file, const UpdateStatements& update,
                           const std::vector<std::string>& fieldNames, const QueryRows& rows)
    : file_(file), update_(update), fieldNames_(fieldNames), rows_(rows) {}

ChangeWriter::~ChangeWriter() {
    for (sqlite3_stmt* stmt : prepared_) sqlite3_finalize(stmt);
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

int ChangeWriter::fieldIndex(const std::string& name) const {
    const auto it = std::find(fieldNames_.begin(), fieldNames_.end(), name);
    return it == fieldNames_.end() ? -1 : static_cast<int>(it - fieldNames_.begin());
}

void ChangeWriter::write(Kind kind, RowBlock::Record values, RowBlock::Record old) {
    sqlite3* db = file_.handle();
    sqlite3_stmt*& stmt = prepared_[static_cast<int>(kind)];
    if (!stmt) {
        const std::string sql = sqltext::resolveTableName(statementFor(kind));
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) file_.fail("");
    } else {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    const int params = sqlite3_bind_parameter_count(stmt);
    for (int p = 1; p <= params; ++p) {
        const char* raw = sqlite3_bind_parameter_name(stmt, p);
        std::string name = raw ? raw + 1 : "";
        const bool oldValue = name.rfind("OLD_", 0) == 0;
        if (oldValue) name.erase(0, 4);
        const int field = fieldIndex(name);
        if (field < 0) throw DatabaseError(dbtext::format(dbtext::kUnknownField, name));
        // A deletion has only the values as read, an insertion only the new ones.
        const bool useOld = !values || (oldValue && old);
        const std::string_view text = rows_.cell(useOld ? old : values, field);
        sqlite3_bind_text(stmt, p, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    if (sqlite3_step(stmt) != SQLITE_DONE) file_.fail("");
    const int touched = sqlite3_changes(db);
    if (touched == 0) throw DatabaseError(dbtext::kRowNotFound);
    if (touched > 1) throw DatabaseError(dbtext::kRowNotUnique);
}
