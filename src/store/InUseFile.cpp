#include "store/InUseFile.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "files/SystemReason.h"
#include "store/DbError.h"

namespace {

constexpr const char* kInUse = "テーブルファイル %s は別のプログラムで使用中です";
// A holder that lets go removes the file; whoever opened it just before retries on the
// new one. More rounds than that race can take.
constexpr int kAttempts = 8;
constexpr const char* kRuntimeFolderName = "vantry";
// Bytes of the hash of the table's path in the in-use file's name.
constexpr std::size_t kNameBytes = 16;

// A lock there stands for the table only when no one else may put a file in its place.
bool ownedAndPrivate(const struct stat& st) {
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// base/vantry when base is an absolute folder of the user's that no one else may write,
// and its vantry folder is missing (take makes it) or the same; else empty.
std::string runtimeFolderIn(const char* base) {
    if (base == nullptr || base[0] != '/') return {};
    struct stat st {};
    if (::stat(base, &st) != 0 || !S_ISDIR(st.st_mode) || !ownedAndPrivate(st)) return {};
    const std::string folder = (std::filesystem::path(base) / kRuntimeFolderName).string();
    if (::lstat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) && ownedAndPrivate(st) ? folder : std::string();
    return errno == ENOENT ? folder : std::string();
}

// Empty when there is none: the in-use file then goes beside the table.
std::string runtimeFolder() {
    std::string folder = runtimeFolderIn(std::getenv("XDG_RUNTIME_DIR"));
    if (folder.empty())
        folder = runtimeFolderIn(("/run/user/" + std::to_string(::geteuid())).c_str());
    return folder;
}

// Links and "./" resolved, so that every spelling of one table file names one lock. A
// part that does not exist yet (the first run) is kept as written.
std::string canonicalOf(const std::string& tablePath) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(tablePath, error);
    if (error) return tablePath;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal().string() : canonical.string();
}

std::string lockNameOf(const std::string& canonical) {
    if (sodium_init() < 0) throw TableInUse("暗号ライブラリを初期化できません");
    unsigned char hash[kNameBytes];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(canonical.data()),
                       canonical.size(), nullptr, 0);
    char hex[kNameBytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return std::string(hex) + ".lock";
}

void makeRuntimeFolder(const std::string& folder, const std::string& inUse) {
    if (::mkdir(folder.c_str(), S_IRWXU) == 0) {
        // Exactly the owner's, whatever the umask.
        if (::chmod(folder.c_str(), S_IRWXU) != 0)
            throw TableInUse(inUse + " (" + folder + " を作成できません: " + systemReason(errno) +
                             ")");
        return;
    }
    const int error = errno;
    if (error != EEXIST)
        throw TableInUse(inUse + " (" + folder + " を作成できません: " + systemReason(error) + ")");
    // Checked again now that it is there: another program may have made it since.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !ownedAndPrivate(st))
        throw TableInUse(inUse + " (" + folder + " はこのユーザーだけのフォルダーではありません)");
}

// Who holds it, for a person who looks: the process id, the program and the host, one a
// line, as earlier versions wrote them, then the table.
void describeHolder(int fd, const std::string& table) {
    char host[HOST_NAME_MAX + 1] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string text = std::to_string(::getpid()) + "\nVantry\n" + host + "\n" + table + "\n";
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

// Whether a running program holds the file at path. Only looked at: a shared lock for an
// instant, nothing made, nothing followed. A file carried in by a sync tool is held by no
// one here.
bool heldByARunningProgram(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

}  // namespace

std::string InUseFile::besideTable(const std::string& tablePath) {
    return tablePath + ".lock";
}

std::string InUseFile::pathOf(const std::string& tablePath) {
    const std::string folder = runtimeFolder();
    if (folder.empty()) return besideTable(tablePath);
    return (std::filesystem::path(folder) / lockNameOf(canonicalOf(tablePath))).string();
}

std::unique_ptr<InUseFile> InUseFile::take(const std::string& tablePath) {
    const std::string inUse = dbtext::format(kInUse, tablePath);
    const std::string table = canonicalOf(tablePath);
    const std::string folder = runtimeFolder();
    if (folder.empty()) return lock(besideTable(tablePath), table, inUse, true);

    makeRuntimeFolder(folder, inUse);
    auto held =
        lock((std::filesystem::path(folder) / lockNameOf(table)).string(), table, inUse, false);
    // Earlier versions, and this one without a runtime folder, hold the file beside the
    // table and cannot see this one's; while one of them runs, this one stays away.
    if (heldByARunningProgram(besideTable(tablePath))) throw TableInUse(inUse);
    return held;
}

std::unique_ptr<InUseFile> InUseFile::lock(const std::string& path, const std::string& table,
                                           const std::string& inUse, bool besideTable) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0) {
            const int error = errno;
            // The runtime folder is the user's own: only beside the table may the folder
            // refuse a new file.
            if (besideTable && (error == EROFS || error == EACCES))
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
            describeHolder(fd, table);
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
