#include "store/InUseFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "files/SystemReason.h"
#include "store/DbError.h"

namespace {

constexpr const char* kInUse = "テーブルファイル %s は別のプログラムで使用中です";
// A holder that lets go removes the file; whoever opened it just before retries on the
// new one. More rounds than that race can take.
constexpr int kAttempts = 8;

// Who holds it, for a person who looks: the process id, the program and the host, one a
// line, as earlier versions wrote them.
void describeHolder(int fd) {
    char host[HOST_NAME_MAX + 1] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string text = std::to_string(::getpid()) + "\nVantry\n" + host + "\n";
    if (::ftruncate(fd, 0) == 0) {
        const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
        (void)written;  // the lock is what counts, not the text
    }
}

// The folder cannot be written here (a read-only medium, another user's folder): the
// table can then only be read, which needs no in-use file of its own. One that a program
// able to write left there is still honoured. Returns -1 when there is none.
int existingReadOnly(const std::string& path, const std::string& inUse) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return -1;
        throw TableInUse(inUse + " (" + path + " を開けません: " + systemReason(errno) + ")");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw TableInUse(inUse);
    }
    return fd;
}

}  // namespace

std::string InUseFile::pathOf(const std::string& tablePath) {
    return tablePath + ".lock";
}

std::unique_ptr<InUseFile> InUseFile::take(const std::string& tablePath) {
    const std::string path = pathOf(tablePath);
    const std::string inUse = dbtext::format(kInUse, tablePath);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0) {
            const int error = errno;
            if (error == EROFS || error == EACCES)
                return std::unique_ptr<InUseFile>(
                    new InUseFile(std::string(), existingReadOnly(path, inUse)));
            throw TableInUse(inUse + " (" + path + " を作成できません: " + systemReason(error) +
                             ")");
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) throw TableInUse(inUse);
            throw TableInUse(inUse + " (" + systemReason(error) + ")");
        }
        // The file locked must still be the one at the path: a holder may have removed it
        // between the open and the lock.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            describeHolder(fd);
            return std::unique_ptr<InUseFile>(new InUseFile(path, fd));
        }
        ::close(fd);
    }
    throw TableInUse(inUse);
}

InUseFile::~InUseFile() {
    // Removed while still locked, so that no one takes a file about to vanish.
    if (!path_.empty()) ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
}
