#pragma once

#include <stdexcept>
#include <string>

// A file could not be written and put in place. Carries what a caller needs for its own
// message: the target's path, the step that failed and the system's error number.
class FileWriteError : public std::runtime_error {
  public:
    enum class Step {
        CheckTarget,  // the target could not be looked at, or is no file to replace
        Create,       // no new file could be made beside the target
        SetMode,
        Write,
        Sync,
        Close,
        Rename,
    };

    // error is an errno value; 0 when the target was refused without a system error
    // (it is a FIFO, a socket or a device).
    FileWriteError(std::string path, Step step, int error);

    const std::string& path() const { return path_; }
    Step step() const { return step_; }
    int error() const { return error_; }
    // Why, in Japanese, for the caller's message.
    std::string reason() const;

  private:
    std::string path_;
    Step step_;
    int error_;
};
