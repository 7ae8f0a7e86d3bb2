#pragma once

#include <string>
#include <string_view>

// The name of the table file, the one place it is written.
namespace tablefilename {

// The file's name, which the queries' SQL texts also use for the table.
inline constexpr std::string_view kName = "Passwd.db";

// The table file in folder (which ends with a separator, or is empty for the current
// one).
std::string in(const std::string& folder);

}  // namespace tablefilename
