#pragma once

#include <string>

namespace sqltext {

// The SQL text with the table file name replaced by the table's name inside the file.
// Text inside single quotes is left alone.
std::string resolveTableName(const std::string& sql);

}  // namespace sqltext
