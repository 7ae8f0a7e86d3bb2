/*
 * The message goes unchanged to std::runtime_error, where what() returns it.
 */
#include "store/ProgramFoldersError.h"

ProgramFoldersError::ProgramFoldersError(const std::string& message)
    : std::runtime_error(message) {}
