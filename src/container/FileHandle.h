#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An open file descriptor, closed when dropped. Held open, it keeps the bytes of the file
// it was opened on readable after that file was renamed, replaced or removed.
class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Throws TableFileMissing, NotATableFile (a folder) or TableFileUnreadable.
    static FileHandle openToRead(const std::string& path);

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives up the descriptor without closing it.
    int release();

    // Errors name path, the file's name for the user. Throw TableFileUnreadable.
    std::uint64_t size(const std::string& path) const;
    // Reads up to size bytes at offset; fewer only at the end of the file.
    std::size_t readAt(const std::string& path, std::uint64_t offset, unsigned char* out,
                       std::size_t size) const;

  private:
    int fd_ = -1;
};
