#pragma once

#include <cstddef>
#include <string>

// While it lives, a tmpfs of the given size is mounted on a new folder, so that a write
// there runs out of space as on a full disk (ENOSPC). Mounting needs root or
// CAP_SYS_ADMIN; where it is not permitted, mounted() is false and why() says why, for
// the test to skip.
class SmallDisk {
  public:
    // folder must not exist yet; it is made here.
    SmallDisk(std::string folder, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    // Remounts it read-only, as a write-protected medium: every write fails with EROFS,
    // even root's. False when that is not permitted.
    bool makeReadOnly();
    const std::string& why() const { return why_; }
    // The folder, ending with a separator.
    std::string dir() const { return folder_ + "/"; }

  private:
    std::string folder_;
    bool mounted_ = false;
    std::string why_;
};
