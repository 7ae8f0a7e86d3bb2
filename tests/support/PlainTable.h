#pragma once

#include <string>

// Plain table files as earlier versions wrote them, for the tests of their conversion.
namespace plaintable {

// Creates an empty plain table file at path, mode 0600. Throws when path exists or the
// file cannot be made.
void create(const std::string& path);

}  // namespace plaintable
