#pragma once

#include <string>

// Why a file operation failed, in Japanese, from errno; the system's own text follows in
// parentheses when there is no Japanese one.
std::string systemReason(int error);
