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
        if (fd < 0)
            throw TableInUse(inUse + " (" + path + " を作成できません: " + systemReason(errno) +
                             ")");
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
    ::unlink(path_.c_str());
    ::close(fd_);
}
