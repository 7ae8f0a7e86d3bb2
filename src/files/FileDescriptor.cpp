#include "files/FileDescriptor.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
}

int FileDescriptor::release() {
    return std::exchange(fd_, -1);
}

int FileDescriptor::close() {
    const int fd = release();
    if (fd < 0 || ::close(fd) == 0) return 0;
    // Linux frees the descriptor even when close fails, so it is never closed again.
    return errno;
}
