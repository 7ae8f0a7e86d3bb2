#pragma once

#include <string>
#include <string_view>

// JSON for the --json output of vantry-cli.
namespace jsontext {

// text as a JSON string, quotes included: the quote, the backslash and every control
// character escaped, other characters (UTF-8) as they are.
std::string quoted(std::string_view text);

}  // namespace jsontext
