/*
 * Serves bytes in pieces from a file descriptor or from a view of memory, and the sign of fd_
 * tells the two apart. at_ counts the bytes handed out and, for memory, is also where the next
 * read starts. Failures to open, read or seek all end in the same ExchangeError text.
 */
#include "exchange/ByteSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "exchange/ExchangeError.h"
#include "exchange/ExchangeFile.h"

namespace {

[[noreturn]] void cannotOpen(const std::string& path) {
    throw ExchangeError(0, exchangefile::message(exchangefile::kCannotOpen, path));
}

}  // namespace

ByteSource::ByteSource(int fd, std::string path, std::string_view bytes)
    : fd_(fd), path_(std::move(path)), bytes_(bytes) {}

ByteSource ByteSource::ofFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) cannotOpen(path);
    return ByteSource(fd, path, {});
}

ByteSource ByteSource::ofBytes(std::string_view bytes) {
    return ByteSource(-1, {}, bytes);
}

ByteSource::~ByteSource() {
    if (fd_ >= 0) ::close(fd_);
}

ByteSource::ByteSource(ByteSource&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), bytes_(other.bytes_), at_(other.at_) {
    // Leaves the descriptor with one owner; otherwise both destructors would close it.
    other.fd_ = -1;
}

size_t ByteSource::read(char* buffer, size_t size) {
    if (fd_ < 0) {
        // With 10 bytes and at_ at 8, a read of 4 copies 2 and the next returns 0.
        const size_t n = std::min(size, bytes_.size() - at_);
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, size);
        if (got >= 0) {
            at_ += static_cast<size_t>(got);
            return static_cast<size_t>(got);
        }
        // A read interrupted by a signal is tried again; other errors throw.
        if (errno != EINTR) cannotOpen(path_);
    }
}

size_t ByteSource::size() const {
    if (fd_ < 0) return bytes_.size();
    struct stat info {};
    return ::fstat(fd_, &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
}

void ByteSource::rewind() {
    at_ = 0;
    if (fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) < 0) cannotOpen(path_);
}
