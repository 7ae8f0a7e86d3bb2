#include "files/AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <utility>

#include "files/FileWriteError.h"

namespace {

using Step = FileWriteError::Step;

// Tries before giving up when every new name is taken.
constexpr int kNameAttempts = 64;
// Bytes of the target's name kept in the new file's name, within NAME_MAX (255).
constexpr std::size_t kNameKept = 200;

// 0 when every byte was written, else the errno of the failed write.
int writeAll(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Written bytes whose transfer to the disk is started while the rest is still being
// made, so that the closing fsync waits for little more than the last of them.
constexpr std::size_t kWriteBackStep = 4 * 1024 * 1024;

// Starts writing back what was written since from, without waiting for it. A failure
// here is the closing fsync's to report.
void startWriteBack(int fd, std::uint64_t& from, std::uint64_t written) {
    if (written - from < kWriteBackStep) return;
    ::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(written - from),
                      SYNC_FILE_RANGE_WRITE);
    from = written;
}

// A name beside path that nobody can guess ahead.
std::string scratchName(const std::string& path) {
    static thread_local std::random_device random;
    const std::uint64_t value = (std::uint64_t{random()} << 32) | random();
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(value));
    std::filesystem::path scratch(path);
    scratch.replace_filename(scratch.filename().string().substr(0, kNameKept) + suffix);
    return scratch.string();
}

std::string folderOf(const std::string& path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

// The rename lasts a power cut only once the folder is on disk too. A folder that
// cannot be flushed is no error: the file is in place by then, and reporting a failure
// would make the caller believe the old file stayed.
void syncFolder(const std::string& path) {
    const FileDescriptor folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) ::fsync(folder.get());
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string path, mode_t mode)
    : path_(std::move(path)), mode_(mode & 0777) {}

AtomicFileWriter& AtomicFileWriter::keepExistingMode() {
    keepExistingMode_ = true;
    return *this;
}

// error is taken by value before anything else can change errno.
void AtomicFileWriter::fail(FileWriteError::Step step, int error) const {
    throw FileWriteError(path_, step, error);
}

FileDescriptor AtomicFileWriter::replaceKeepingOpen(const Producer& produce) const {
    return write(produce, true);
}

void AtomicFileWriter::replace(std::string_view bytes) const {
    write(
        [&](const Sink& sink) {
            sink(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        },
        false);
}

void AtomicFileWriter::replace(const Producer& produce) const {
    write(produce, false);
}

// What is at the path decides: nothing or a link takes mode_; a regular file mode_ or its
// own bits; anything else is refused before a new file is made.
mode_t AtomicFileWriter::checkTarget() const {
    struct stat target {};
    if (::lstat(path_.c_str(), &target) != 0) {
        const int error = errno;
        if (error == ENOENT) return mode_;
        fail(Step::CheckTarget, error);
    }
    if (S_ISDIR(target.st_mode)) fail(Step::CheckTarget, EISDIR);
    if (S_ISLNK(target.st_mode)) return mode_;
    if (!S_ISREG(target.st_mode)) fail(Step::CheckTarget, 0);
    return keepExistingMode_ ? target.st_mode & 0777 : mode_;
}

FileDescriptor AtomicFileWriter::write(const Producer& produce, bool keepOpen) const {
    const mode_t mode = checkTarget();
    std::string scratch;
    FileDescriptor file;
    for (int attempt = 1; !file; ++attempt) {
        scratch = scratchName(path_);
        file = FileDescriptor(::open(scratch.c_str(),
                                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                     S_IRUSR | S_IWUSR));
        const int error = errno;
        if (!file && (error != EEXIST || attempt == kNameAttempts)) fail(Step::Create, error);
    }
    try {
        if (::fchmod(file.get(), mode) != 0) fail(Step::SetMode, errno);
        // Remembered, so that a producer that swallows the sink's exception still fails.
        int writeError = 0;
        std::uint64_t written = 0, writtenBack = 0;
        produce([&](const unsigned char* bytes, std::size_t size) {
            if (!writeError) writeError = writeAll(file.get(), bytes, size);
            if (writeError) fail(Step::Write, writeError);
            written += size;
            startWriteBack(file.get(), writtenBack, written);
        });
        if (writeError) fail(Step::Write, writeError);
        if (::fsync(file.get()) != 0) fail(Step::Sync, errno);
        if (!keepOpen) {
            if (const int error = file.close()) fail(Step::Close, error);
        }
        if (::rename(scratch.c_str(), path_.c_str()) != 0) fail(Step::Rename, errno);
    } catch (...) {
        ::unlink(scratch.c_str());
        throw;
    }
    syncFolder(path_);
    return file;
}
