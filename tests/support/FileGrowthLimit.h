#pragma once

#include <sys/resource.h>

#include <csignal>

// While it lives, no file may grow past limit bytes: writes beyond it fail as on a full
// disk. Nothing may be printed meanwhile, as the test's own output may be a file too.
class FileGrowthLimit {
  public:
    explicit FileGrowthLimit(rlim_t limit = 0) : oldHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit small = old_;
        small.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileGrowthLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileGrowthLimit(const FileGrowthLimit&) = delete;
    FileGrowthLimit& operator=(const FileGrowthLimit&) = delete;

  private:
    void (*oldHandler_)(int);
    rlimit old_{};
};
