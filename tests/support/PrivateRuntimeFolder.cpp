/*
 * Makes a uniquely named folder and points XDG_RUNTIME_DIR at it until the destructor undoes both.
 */
#include "support/PrivateRuntimeFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

PrivateRuntimeFolder::PrivateRuntimeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantry-run-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary runtime folder");
    path_ = pattern;
    // Unset and set-but-empty are told apart, so that each comes back as it was.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
        hadValue_ = true;
        oldValue_ = old;
    }
    ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
}

PrivateRuntimeFolder::~PrivateRuntimeFolder() {
    if (hadValue_)
        ::setenv("XDG_RUNTIME_DIR", oldValue_.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    // With an error code remove_all does not throw, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
