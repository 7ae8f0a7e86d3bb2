#include "container/FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "files/SystemReason.h"
#include "store/DbError.h"

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
}

int FileHandle::release() {
    return std::exchange(fd_, -1);
}

FileHandle FileHandle::openToRead(const std::string& path) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT) throw TableFileMissing(path);
        throw TableFileUnreadable(path, systemReason(errno));
    }
    struct stat st {};
    if (::fstat(file.fd_, &st) != 0) throw TableFileUnreadable(path, systemReason(errno));
    if (S_ISDIR(st.st_mode)) throw NotATableFile(path);
    return file;
}

std::uint64_t FileHandle::size(const std::string& path) const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw TableFileUnreadable(path, systemReason(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

std::size_t FileHandle::readAt(const std::string& path, std::uint64_t offset, unsigned char* out,
                               std::size_t size) const {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd_, out + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw TableFileUnreadable(path, systemReason(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}
