/*
 * Turns one failed write into two texts: the English what(), put together once in the constructor
 * from path, step and errno, and the Japanese reason(), made from the stored errno when asked. In
 * both, error 0 means a target that is no regular file.
 */
#include "files/FileWriteError.h"

#include <cstring>
#include <utility>

#include "files/SystemReason.h"

namespace {

const char* stepName(FileWriteError::Step step) {
    switch (step) {
        case FileWriteError::Step::CheckTarget:
            return "checking the file in place";
        case FileWriteError::Step::Create:
            return "creating the new file";
        case FileWriteError::Step::SetMode:
            return "setting its permissions";
        case FileWriteError::Step::Write:
            return "writing";
        case FileWriteError::Step::Sync:
            return "flushing it to the disk";
        case FileWriteError::Step::Close:
            return "closing it";
        case FileWriteError::Step::Rename:
            return "renaming it over the file";
    }
    // Reached only by a value outside the enum; without a default label a compiler can warn about
    // a step left out above.
    return "writing";
}

// Path "a.db", Step::Sync and error 0 would give "cannot replace a.db: flushing it to the disk:
// not a regular file", so 0 belongs with CheckTarget only.
std::string describe(const std::string& path, FileWriteError::Step step, int error) {
    return "cannot replace " + path + ": " + stepName(step) + ": " +
           (error ? std::strerror(error) : "not a regular file");
}

}  // namespace

// The base class is built first, so describe() reads path before it is moved into path_.
FileWriteError::FileWriteError(std::string path, Step step, int error)
    : std::runtime_error(describe(path, step, error)),
      path_(std::move(path)),
      step_(step),
      error_(error) {}

std::string FileWriteError::reason() const {
    if (error_ == 0) return "同じ名前で、ファイルではないもの (FIFO など) があります";
    return systemReason(error_);
}
