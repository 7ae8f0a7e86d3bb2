#pragma once

#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TableFile;
class UpdateStatements;

// Runs the update statements for changes to the table, each prepared once per batch: the
// forms' one row and the import's many go through here alike. A parameter named after a
// column takes the row's new value, one prefixed OLD_ the value as read.
class ChangeWriter {
  public:
    enum class Kind { Insert, Modify, Delete };
    // A row's text by field position; empty for a row that has none (the new values of a
    // deletion, the old ones of an insertion).
    using Values = std::function<std::string_view(int field)>;

    ChangeWriter(TableFile& file, const UpdateStatements& update,
                 const std::vector<std::string>& fieldNames);
    ~ChangeWriter();
    ChangeWriter(const ChangeWriter&) = delete;
    ChangeWriter& operator=(const ChangeWriter&) = delete;

    // The statement must touch exactly one row; throws DatabaseError otherwise.
    void write(Kind kind, const Values& values, const Values& old);

  private:
    struct Parameter {
        int field;
        bool old;
    };
    struct Prepared {
        sqlite3_stmt* stmt = nullptr;
        std::vector<Parameter> parameters;
    };
    Prepared& prepare(Kind kind);
    const std::string& statementFor(Kind kind) const;

    TableFile& file_;
    const UpdateStatements& update_;
    const std::vector<std::string>& fieldNames_;
    Prepared prepared_[3];
};
