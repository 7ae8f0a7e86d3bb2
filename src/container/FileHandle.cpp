#include "container/FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "container/TableFileError.h"
#include "files/SystemReason.h"

namespace {

// Opens path to read when it is a plain file; an empty handle when it does not exist.
// Opened without waiting, so that a FIFO or a device put at the path cannot stall the
// program before it is seen for what it is.
FileHandle openPlainFile(const std::string& path) {
    FileHandle file(
        FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)));
    if (!file) {
        if (errno == ENOENT) return file;
        throw TableFileUnreadable(path, systemReason(errno));
    }
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0) throw TableFileUnreadable(path, systemReason(errno));
    if (!S_ISREG(st.st_mode)) throw NotATableFile(path);
    const int flags = ::fcntl(file.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw TableFileUnreadable(path, systemReason(errno));
    return file;
}

}  // namespace

FileHandle FileHandle::openToRead(const std::string& path) {
    FileHandle file = openPlainFile(path);
    if (!file) throw TableFileMissing(path);
    return file;
}

std::vector<unsigned char> FileHandle::readWhole(const std::string& path) {
    const FileHandle file = openToRead(path);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(file.size(path)));
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) bytes.resize(bytes.size() + 4096);
        const ssize_t n = ::read(file.fd(), bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw TableFileUnreadable(path, systemReason(errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

std::vector<unsigned char> FileHandle::readStart(const std::string& path, std::size_t limit) {
    const FileHandle file = openPlainFile(path);
    if (!file) return {};
    std::vector<unsigned char> bytes(limit);
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(file.fd(), bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw TableFileUnreadable(path, systemReason(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

std::uint64_t FileHandle::size(const std::string& path) const {
    struct stat st {};
    if (::fstat(fd(), &st) != 0) throw TableFileUnreadable(path, systemReason(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

std::size_t FileHandle::readAt(const std::string& path, std::uint64_t offset, unsigned char* out,
                               std::size_t size) const {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd(), out + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw TableFileUnreadable(path, systemReason(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}
