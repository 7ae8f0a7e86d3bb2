#pragma once

#include <string>

namespace sqltext {

// The table file that an SQL text names, "Passwd.db" with or without double quotes,
// resolved against a query's databaseName: a directory (ending with a separator) or
// the full path of a table file opened in its place.
std::string tableFilePath(const std::string& databaseName);

// The SQL text with the table file name replaced by the table's name inside the file.
// Text inside single quotes is left alone.
std::string resolveTableName(const std::string& sql);

}  // namespace sqltext
