#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "files/FileDescriptor.h"

// An open table file. Held open, it keeps the bytes of the file it was opened on readable
// after that file was renamed, replaced or removed. Errors name the file and are the
// table file errors.
class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(FileDescriptor fd) : fd_(std::move(fd)) {}

    // Throws TableFileMissing, NotATableFile (a folder, a FIFO, a device: anything but a
    // plain file) or TableFileUnreadable.
    static FileHandle openToRead(const std::string& path);
    // The file's bytes. Throws as openToRead.
    static std::vector<unsigned char> readWhole(const std::string& path);
    // At most limit bytes from the start; empty when the file does not exist. Throws
    // NotATableFile or TableFileUnreadable as openToRead.
    static std::vector<unsigned char> readStart(const std::string& path, std::size_t limit);

    int fd() const { return fd_.get(); }
    explicit operator bool() const { return static_cast<bool>(fd_); }

    // Errors name path, the file's name for the user. Throw TableFileUnreadable.
    std::uint64_t size(const std::string& path) const;
    // Reads up to size bytes at offset; fewer only at the end of the file.
    std::size_t readAt(const std::string& path, std::uint64_t offset, unsigned char* out,
                       std::size_t size) const;

  private:
    FileDescriptor fd_;
};
