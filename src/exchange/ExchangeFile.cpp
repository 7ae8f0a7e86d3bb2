#include "exchange/ExchangeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "exchange/ByteSource.h"
#include "exchange/ExchangeError.h"

namespace exchangefile {
namespace {

[[noreturn]] void fail(const char* pattern, const std::string& path) {
    throw ExchangeError(0, message(pattern, path));
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The new file beside the target, removed again unless it was renamed into place.
class TempFile {
  public:
    explicit TempFile(const std::string& target) : path_(target + ".XXXXXX") {
        fd_ = ::mkstemp(path_.data());  // mode 0600
        made_ = fd_ >= 0;
        if (made_) ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (made_ && !renamed_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool made() const { return made_; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    void renamed() { renamed_ = true; }

  private:
    std::string path_;
    int fd_;
    bool made_;
    bool renamed_ = false;
};

}  // namespace

std::string message(const char* pattern, const std::string& path) {
    std::string text = pattern;
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, path);
    return text;
}

std::string readWhole(const std::string& path) {
    ByteSource source = ByteSource::ofFile(path);
    std::string bytes;
    char buffer[65536];
    while (const size_t got = source.read(buffer, sizeof buffer)) bytes.append(buffer, got);
    return bytes;
}

void writeReplacing(const std::string& path, const std::string& bytes) {
    struct stat old {};
    const bool replacing = ::stat(path.c_str(), &old) == 0;
    if (replacing && !S_ISREG(old.st_mode)) fail(kCannotCreate, path);

    TempFile temp(path);
    if (!temp.made()) fail(kCannotCreate, path);
    if (replacing && ::fchmod(temp.fd(), old.st_mode & 07777) != 0) fail(kCannotCreate, path);
    if (!writeAll(temp.fd(), bytes) || ::fsync(temp.fd()) != 0 || !temp.close())
        throw ExchangeError(0, kWriteError);
    if (::rename(temp.path().c_str(), path.c_str()) != 0) fail(kCannotCreate, path);
    temp.renamed();
    // The rename itself lasts only once the folder is on disk too.
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

}  // namespace exchangefile
