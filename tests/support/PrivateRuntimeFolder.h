#pragma once

#include <string>

// While it lives, XDG_RUNTIME_DIR names a new, empty folder of this test program's own
// (0700), so that the in-use files of its tables go there and not into the user's real
// runtime folder, and are found in the same place whoever runs the test. Programs the test
// starts inherit it. The variable is put back and the folder removed at the end.
class PrivateRuntimeFolder {
  public:
    PrivateRuntimeFolder();
    ~PrivateRuntimeFolder();
    PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
    PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    bool hadValue_ = false;
    std::string oldValue_;
};
