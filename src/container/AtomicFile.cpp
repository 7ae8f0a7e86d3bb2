/*
 * Reads files whole or from the start, and replaces a file by way of a scratch file that takes
 * over its name in one step. Both forms of replacement take the same path: the producer's bytes
 * pass through a sink into the scratch file, which is flushed and then renamed. Nothing is kept
 * between calls, and failed reads and writes leave as exceptions carrying the system's reason.
 */
#include "container/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "files/SystemReason.h"
#include "store/DbError.h"

namespace atomicfile {
namespace {

bool writeAll(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        // A write may take fewer bytes than asked: if 4096 of 10000 go out, the next round offers
        // the remaining 5904.
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string folderOf(const std::string& path) {
    // A bare file name has an empty parent, which stands for the current folder.
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

}  // namespace

std::string scratchPath(const std::string& path) {
    return path + ".new";
}

std::vector<unsigned char> read(const std::string& path) {
    const FileHandle file = FileHandle::openToRead(path);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(file.size(path)));
    std::size_t got = 0;
    for (;;) {
        // The size is only a first guess. A 100-byte file fills its buffer, which grows to 4196 so
        // that the next read can return 0 and prove the end; a read into no room would return 0
        // too.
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

std::vector<unsigned char> readStart(const std::string& path, std::size_t limit) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT) return {};
        throw TableFileUnreadable(path, systemReason(errno));
    }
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

FileHandle replace(const std::string& path, const std::function<void(const Sink&)>& produce) {
    const std::string scratch = scratchPath(path);
    // The error number arrives by value, so the unlink cannot overwrite it before it is reported.
    const auto fail = [&](int error) {
        ::unlink(scratch.c_str());
        throw TableFileSaveFailed(path, systemReason(error));
    };
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;

    // A scratch file left by a crash is reused; a link there is not followed. Opened for
    // reading too: the caller keeps it to read the saved table back.
    FileHandle file(::open(scratch.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                           S_IRUSR | S_IWUSR));
    if (!file) throw TableFileSaveFailed(path, systemReason(errno));
    // Unlike the mode given to open, this one is not cut down by the umask.
    if (::fchmod(file.fd(), mode) != 0) fail(errno);
    try {
        produce([&](const unsigned char* bytes, std::size_t size) {
            // The exception passes through produce to the catch below, whose second unlink finds
            // nothing to remove.
            if (!writeAll(file.fd(), bytes, size)) fail(errno);
        });
    } catch (...) {
        ::unlink(scratch.c_str());
        throw;
    }
    // Flushed before the rename, or a power cut could leave the name on incomplete content.
    if (::fsync(file.fd()) != 0) fail(errno);
    if (::rename(scratch.c_str(), path.c_str()) != 0) fail(errno);

    // The rename is done; flushing the folder makes it survive a power cut. A file
    // system that cannot flush a folder has nothing to flush.
    FileHandle folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) ::fsync(folder.fd());
    return file;
}

void replace(const std::string& path, const unsigned char* bytes, std::size_t size) {
    replace(path, [&](const Sink& sink) { sink(bytes, size); });
}

}  // namespace atomicfile
