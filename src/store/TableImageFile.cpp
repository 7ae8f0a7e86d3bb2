#include "store/TableImageFile.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <vector>

#include "container/ContainerFormat.h"
#include "container/SealedFile.h"
#include "container/SealedFileReader.h"
#include "container/SealedPageReader.h"
#include "container/TableFileError.h"
#include "files/AtomicFileWriter.h"
#include "files/SystemReason.h"
#include "store/AutomaticBackups.h"
#include "store/ImageBuffer.h"
#include "store/PagedImage.h"
#include "store/SealedImageVfs.h"

namespace {

// Decrypts the image of the file behind sealed into engine memory that grows with what
// verifies, up to the size the file's length gives.
TableImageFile::Image decrypt(const std::string& path, const SealedFileReader& sealed,
                              const ContainerKey& key) {
    ImageBuffer buffer(path, sealed.imageSize());
    sealed.open(key, [&buffer](std::uint64_t offset, std::size_t size) {
        return buffer.room(offset, size);
    });
    return {buffer.release(), static_cast<sqlite3_int64>(sealed.imageSize())};
}

}  // namespace

TableImageFile::TableImageFile(std::string path, ContainerKey key)
    : path_(std::move(path)), key_(std::move(key)) {}

TableImageFile TableImageFile::unlock(const std::string& path, std::string_view password,
                                      Image& image) {
    TableImageFile file = unlockKey(path, password);
    image = file.readBack();
    return file;
}

TableImageFile TableImageFile::unlockKey(const std::string& path, std::string_view password) {
    FileHandle onDisk = FileHandle::openToRead(path);
    const auto deriving = std::chrono::steady_clock::now();
    ContainerKey key = SealedFileReader(path, onDisk).deriveKey(password);
    const auto derived = std::chrono::steady_clock::now() - deriving;
    TableImageFile file(path, std::move(key));
    file.onDisk_ = std::move(onDisk);
    file.keyDerivation_ = derived;
    file.unlocked_ = true;
    return file;
}

std::shared_ptr<const SealedPageReader> TableImageFile::pages() const {
    if (!onDisk_) throw TableFileUnreadable(path_, "pages");
    container::HeaderBytes head{};
    const std::uint64_t size = onDisk_->size(path_);
    container::Header header;
    if (onDisk_->readAt(path_, 0, head.data(), head.size()) != head.size() ||
        container::decode(head.data(), size, header) != container::ParseResult::Ok ||
        !SealedPageReader::randomAccess(header))
        return nullptr;
    // A descriptor of its own on the same file, whatever the path leads to by now.
    FileHandle own(FileDescriptor(::fcntl(onDisk_->fd(), F_DUPFD_CLOEXEC, 0)));
    if (!own) throw TableFileUnreadable(path_, systemReason(errno));
    return std::make_shared<const SealedPageReader>(path_, std::move(own), key_->copy());
}

void TableImageFile::useBackups(std::shared_ptr<AutomaticBackups> backups) {
    backups_ = std::move(backups);
    if (backups_ && !unlocked_ && !lastBackup_) lastBackup_ = backups_->now();
}

void TableImageFile::save(sqlite3* db) {
    struct Timed {
        std::chrono::nanoseconds& total;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        ~Timed() { total += std::chrono::steady_clock::now() - start; }
    } timed{timeSaving_};
    if (PagedImage* paged = sealedimagevfs::writableImage(db)) {
        saveBlocks(*paged);
        return;
    }
    sqlite3_int64 size = 0;
    const unsigned char* image = sqlite3_serialize(db, "main", &size, SQLITE_SERIALIZE_NOCOPY);
    std::unique_ptr<unsigned char, void (*)(void*)> copy(nullptr, sqlite3_free);
    if (!image) {
        copy.reset(sqlite3_serialize(db, "main", &size, 0));
        image = copy.get();
    }
    if (!image) throw TableFileSaveFailed(path_, "メモリが足りません");
    // The file as it is before this save, never decrypted.
    if (backups_ && onDisk_) backups_->beforeSave(path_, *onDisk_, lastBackup_);
    const auto wipeCopy = [&] {
        if (copy) sodium_memzero(copy.get(), static_cast<std::size_t>(size));
    };
    try {
        onDisk_ = SealedFile::save(path_, *key_, image, static_cast<std::size_t>(size));
    } catch (...) {
        wipeCopy();
        throw;
    }
    wipeCopy();
}

void TableImageFile::saveBlocks(PagedImage& image) {
    if (backups_ && onDisk_) backups_->beforeSave(path_, *onDisk_, lastBackup_);
    // Blocks of the file read that this save did not change go into the new one as they
    // lie there, unopened: the save then costs about the writing of the file.
    const SealedPageReader* base = image.base();
    SealedFile::KeptBlocks kept{base,
                                [&image](std::uint64_t index) { return image.unchanged(index); }};
    const bool keeps =
        base && base->version() == container::kFormatVersion && base->key().sameAs(*key_);
    onDisk_ = SealedFile::save(
        path_, *key_, image.size(),
        [&image](std::uint64_t index, unsigned char* room) { return image.block(index, room); },
        keeps ? &kept : nullptr);
    // The file now holds every change: they need not be held any more. Should the new file
    // not open for reading, they stay held, which reads the same.
    try {
        if (auto reader = pages()) image.rebase(std::move(reader));
    } catch (...) {
    }
}

void TableImageFile::saveUnderNewKey(sqlite3* db, ContainerKey key) {
    std::optional<ContainerKey> old = std::move(key_);
    key_ = std::move(key);
    try {
        save(db);
    } catch (...) {
        key_ = std::move(old);
        throw;
    }
}

TableImageFile TableImageFile::restore(const std::string& path, const TableImageFile& backup,
                                       Image& image) {
    if (!backup.onDisk_) throw TableFileUnreadable(backup.path_, "restore");
    const FileHandle& source = *backup.onDisk_;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(source.size(backup.path_)));
    bytes.resize(source.readAt(backup.path_, 0, bytes.data(), bytes.size()));
    // What is written is exactly what verified here, whatever happens to the backup now.
    const SealedFile sealed = SealedFile::parse(backup.path_, std::move(bytes));
    if (!sealed.fits(*backup.key_)) throw DamagedTableFile(backup.path_);
    ImageBuffer buffer(path, sealed.imageSize());
    sealed.open(*backup.key_, buffer.room(0, sealed.imageSize()));
    FileHandle written;
    try {
        written = FileHandle(AtomicFileWriter(path, S_IRUSR | S_IWUSR)
                                 .replaceKeepingOpen([&](const AtomicFileWriter::Sink& sink) {
                                     sink(sealed.bytes().data(), sealed.bytes().size());
                                 }));
    } catch (const FileWriteError& e) {
        throw TableFileSaveFailed(path, e.reason());
    }
    TableImageFile file(path, backup.key_->copy());
    file.onDisk_ = std::move(written);
    image = {buffer.release(), static_cast<sqlite3_int64>(sealed.imageSize())};
    return file;
}

TableImageFile::Image TableImageFile::readBack() const {
    if (!onDisk_) throw TableFileUnreadable(path_, "restore");
    const SealedFileReader sealed(path_, *onDisk_);
    if (!sealed.fits(*key_)) throw DamagedTableFile(path_);
    return decrypt(path_, sealed, *key_);
}

bool TableImageFile::changedOnDisk() const {
    if (!onDisk_) return false;
    struct stat now {};
    struct stat held {};
    // Gone, or no file (a folder, a FIFO): no save of another machine; the save says why
    // it cannot write there.
    if (::stat(path_.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) return false;
    if (::fstat(onDisk_->fd(), &held) == 0 && now.st_dev == held.st_dev &&
        now.st_ino == held.st_ino && now.st_size == held.st_size &&
        now.st_mtim.tv_sec == held.st_mtim.tv_sec && now.st_mtim.tv_nsec == held.st_mtim.tv_nsec)
        return false;
    // A copy of the same save (a sync tool that writes its own file) has the same header.
    unsigned char ours[container::kHeaderSize] = {};
    const std::size_t kept = onDisk_->readAt(path_, 0, ours, sizeof ours);
    std::vector<unsigned char> theirs;
    try {
        theirs = FileHandle::readStart(path_, container::kHeaderSize);
    } catch (const TableFileError&) {
        return true;
    }
    return theirs.size() != kept || std::memcmp(theirs.data(), ours, kept) != 0 ||
           static_cast<std::uint64_t>(now.st_size) != onDisk_->size(path_);
}

ContainerKey TableImageFile::keyOf(const std::string& path, std::string_view password) {
    const FileHandle file = FileHandle::openToRead(path);
    return SealedFileReader(path, file).deriveKey(password);
}

TableImageFile::Copy TableImageFile::readCopy(const std::string& copyPath,
                                              std::optional<ContainerKey> key) const {
    Copy copy;
    copy.onDisk = FileHandle::openToRead(copyPath);
    const SealedFileReader sealed(copyPath, copy.onDisk);
    if (key) {
        if (!sealed.fits(*key)) throw WrongPassword(copyPath);
        copy.key = std::move(key);
        copy.image = decrypt(copyPath, sealed, *copy.key);
    } else {
        if (!sealed.fits(*key_)) throw TableKeyChanged(copyPath);
        copy.image = decrypt(copyPath, sealed, *key_);
    }
    return copy;
}
