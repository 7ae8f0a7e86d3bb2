#pragma once

#include <stdexcept>
#include <string>

// The table's or the settings' folder cannot be named or made; the message says which
// and why, in Japanese.
class ProgramFoldersError : public std::runtime_error {
  public:
    explicit ProgramFoldersError(const std::string& message);
};
