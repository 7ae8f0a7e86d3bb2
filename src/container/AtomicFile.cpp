#include "container/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "container/SystemReason.h"
#include "store/DbError.h"

namespace atomicfile {
namespace {

// Closes the descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

bool writeAll(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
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
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

}  // namespace

std::string scratchPath(const std::string& path) {
    return path + ".new";
}

std::vector<unsigned char> read(const std::string& path) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT) throw ETableFileMissing(path);
        throw ETableFileUnreadable(path, systemReason(errno));
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) throw ETableFileUnreadable(path, systemReason(errno));
    if (S_ISDIR(st.st_mode)) throw ENotATableFile(path);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) bytes.resize(bytes.size() + 4096);
        const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ETableFileUnreadable(path, systemReason(errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

std::vector<unsigned char> readStart(const std::string& path, std::size_t limit) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT) return {};
        throw ETableFileUnreadable(path, systemReason(errno));
    }
    std::vector<unsigned char> bytes(limit);
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(file.fd, bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ETableFileUnreadable(path, systemReason(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

void replace(const std::string& path, const unsigned char* bytes, std::size_t size) {
    const std::string scratch = scratchPath(path);
    const auto fail = [&](int error) {
        ::unlink(scratch.c_str());
        throw ETableFileSaveFailed(path, systemReason(error));
    };
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;

    // A scratch file left by a crash is reused; a link there is not followed.
    Fd file{::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                   S_IRUSR | S_IWUSR)};
    if (file.fd < 0) throw ETableFileSaveFailed(path, systemReason(errno));
    if (::fchmod(file.fd, mode) != 0) fail(errno);
    if (!writeAll(file.fd, bytes, size)) fail(errno);
    if (::fsync(file.fd) != 0) fail(errno);
    if (::close(file.release()) != 0) fail(errno);
    if (::rename(scratch.c_str(), path.c_str()) != 0) fail(errno);

    // The rename is done; flushing the folder makes it survive a power cut. A file
    // system that cannot flush a folder has nothing to flush.
    Fd folder{::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd >= 0) ::fsync(folder.fd);
}

}  // namespace atomicfile
