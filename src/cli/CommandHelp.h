#pragma once

#include <string>

#include "cli/CliMessages.h"

// The --help texts of vantry-cli: the overview, or one command's.
namespace commandhelp {

// command "" for the overview.
std::string text(const std::string& command, CliMessages::Language language);

}  // namespace commandhelp
