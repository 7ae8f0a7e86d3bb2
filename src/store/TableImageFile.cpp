#include "store/TableImageFile.h"

#include <sodium.h>

#include <memory>

#include "container/SealedFile.h"
#include "container/SealedFileReader.h"
#include "container/TableFileError.h"
#include "store/ImageBuffer.h"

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
    FileHandle onDisk = FileHandle::openToRead(path);
    const SealedFileReader sealed(path, onDisk);
    const auto deriving = std::chrono::steady_clock::now();
    ContainerKey key = sealed.deriveKey(password);
    const auto derived = std::chrono::steady_clock::now() - deriving;
    image = decrypt(path, sealed, key);
    TableImageFile file(path, std::move(key));
    file.onDisk_ = std::move(onDisk);
    file.keyDerivation_ = derived;
    return file;
}

void TableImageFile::save(sqlite3* db) {
    struct Timed {
        std::chrono::nanoseconds& total;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        ~Timed() { total += std::chrono::steady_clock::now() - start; }
    } timed{timeSaving_};
    sqlite3_int64 size = 0;
    const unsigned char* image = sqlite3_serialize(db, "main", &size, SQLITE_SERIALIZE_NOCOPY);
    std::unique_ptr<unsigned char, void (*)(void*)> copy(nullptr, sqlite3_free);
    if (!image) {
        copy.reset(sqlite3_serialize(db, "main", &size, 0));
        image = copy.get();
    }
    if (!image) throw TableFileSaveFailed(path_, "メモリが足りません");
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

TableImageFile::Image TableImageFile::readBack() const {
    if (!onDisk_) throw TableFileUnreadable(path_, "restore");
    const SealedFileReader sealed(path_, *onDisk_);
    if (!sealed.fits(*key_)) throw DamagedTableFile(path_);
    return decrypt(path_, sealed, *key_);
}
