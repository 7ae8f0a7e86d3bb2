#pragma once

#include <linux/capability.h>

#include <string>

// While it lives, no new file can be made in dir and none removed from it, though the
// files already there stay writable: the folder is made read-only. Root is not held back
// by permissions, so it sets aside its right to override them for this thread.
class NoNewFilesIn {
  public:
    explicit NoNewFilesIn(std::string dir);
    ~NoNewFilesIn();
    NoNewFilesIn(const NoNewFilesIn&) = delete;
    NoNewFilesIn& operator=(const NoNewFilesIn&) = delete;

  private:
    std::string dir_;
    __user_cap_data_struct saved_[2]{};
};
