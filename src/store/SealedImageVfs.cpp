#include "store/SealedImageVfs.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "container/ContainerFormat.h"
#include "container/SealedPageReader.h"
#include "memory/EngineMemory.h"
#include "store/DbError.h"
#include "store/PagedImage.h"

namespace {

using Pages = std::shared_ptr<PagedImage>;

// What one open file holds. The engine allocates the file itself (szOsFile) and knows
// nothing of C++, so the file carries a pointer to this.
struct Image {
    Pages pages;
    bool writable = false;
    std::exception_ptr failure;
};

struct File {
    sqlite3_file base;  // first: the engine sees only this
    Image* image;
};

Image& imageOf(sqlite3_file* file) {
    return *reinterpret_cast<File*>(file)->image;
}

// Images waiting for the engine to open them, by the unique name each open gives its
// file: the engine hands xOpen a name and nothing else.
std::mutex waitingLock;
std::map<std::string, Image>& waiting() {
    static std::map<std::string, Image> images;
    return images;
}
std::uint64_t opened = 0;  // under waitingLock

sqlite3_vfs* base(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

// ---- the file ----

int fileClose(sqlite3_file* file) {
    delete reinterpret_cast<File*>(file)->image;
    reinterpret_cast<File*>(file)->image = nullptr;
    return SQLITE_OK;
}

int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    Image& image = imageOf(file);
    auto* out = static_cast<unsigned char*>(buffer);
    const auto wanted = static_cast<std::size_t>(amount);
    const std::uint64_t size = image.pages->size();
    const auto at = static_cast<std::uint64_t>(offset);
    const std::size_t held =
        offset < 0 || at >= size
            ? 0
            : static_cast<std::size_t>(std::min<std::uint64_t>(wanted, size - at));
    if (held > 0) {
        try {
            image.pages->read(at, out, held);
        } catch (...) {
            // Nothing unverified reaches the engine.
            sodium_memzero(out, wanted);
            if (!image.failure) image.failure = std::current_exception();
            return SQLITE_IOERR_READ;
        }
    }
    if (held < wanted) {
        // The engine takes the rest as zeros: a short read is how it learns a file's end.
        std::memset(out + held, 0, wanted - held);
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}

// Writes stay in memory until the table is saved; the memory running out is the file
// system being full, to the engine.
int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    Image& image = imageOf(file);
    if (!image.writable) return SQLITE_READONLY;
    if (offset < 0 || amount < 0) return SQLITE_IOERR_WRITE;
    try {
        image.pages->write(static_cast<std::uint64_t>(offset),
                           static_cast<const unsigned char*>(buffer),
                           static_cast<std::size_t>(amount));
    } catch (const std::bad_alloc&) {
        return SQLITE_FULL;
    } catch (...) {
        // A block of the file read to be changed did not verify.
        if (!image.failure) image.failure = std::current_exception();
        return SQLITE_IOERR_WRITE;
    }
    return SQLITE_OK;
}

int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
    Image& image = imageOf(file);
    if (!image.writable) return SQLITE_READONLY;
    if (size < 0) return SQLITE_IOERR_TRUNCATE;
    try {
        image.pages->truncate(static_cast<std::uint64_t>(size));
    } catch (const std::bad_alloc&) {
        return SQLITE_FULL;
    } catch (...) {
        if (!image.failure) image.failure = std::current_exception();
        return SQLITE_IOERR_TRUNCATE;
    }
    return SQLITE_OK;
}

int fileSync(sqlite3_file*, int) {
    return SQLITE_OK;
}

int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    *size = static_cast<sqlite3_int64>(imageOf(file).pages->size());
    return SQLITE_OK;
}

// Nothing else writes the image while it is read here (the in-use file keeps other
// programs of ours away, and a save replaces the file rather than writing into it).
int fileLock(sqlite3_file*, int) {
    return SQLITE_OK;
}

int fileCheckReservedLock(sqlite3_file*, int* reserved) {
    *reserved = 0;
    return SQLITE_OK;
}

int fileControl(sqlite3_file*, int op, void* arg) {
    if (op != SQLITE_FCNTL_VFSNAME) return SQLITE_NOTFOUND;
    *static_cast<char**>(arg) = sqlite3_mprintf("%s", sealedimagevfs::kName);
    return SQLITE_OK;
}

int fileSectorSize(sqlite3_file*) {
    return static_cast<int>(container::kBlockSize);
}

int fileDeviceCharacteristics(sqlite3_file* file) {
    return imageOf(file).writable ? SQLITE_IOCAP_POWERSAFE_OVERWRITE : SQLITE_IOCAP_IMMUTABLE;
}

// Version 1: no shared memory and no memory mapping; every page goes through fileRead.
const sqlite3_io_methods kMethods = {
    1,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileLock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// ---- the file system ----

// Only the main database of a waiting image opens, for writing only when it was given
// so. A journal, a temporary file or a second name would put decrypted pages on the disk
// or read something unverified: the journal of a writable image is kept in memory.
int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    file->pMethods = nullptr;
    auto* own = reinterpret_cast<File*>(file);
    own->image = nullptr;
    if (!name || !(flags & SQLITE_OPEN_MAIN_DB)) return SQLITE_CANTOPEN;
    Image image;
    {
        std::lock_guard<std::mutex> hold(waitingLock);
        const auto it = waiting().find(name);
        if (it == waiting().end()) return SQLITE_CANTOPEN;
        image = it->second;
    }
    if ((flags & SQLITE_OPEN_READWRITE) && !image.writable) return SQLITE_CANTOPEN;
    own->image = new (std::nothrow) Image(std::move(image));
    if (!own->image) return SQLITE_NOMEM;
    file->pMethods = &kMethods;
    if (outFlags)
        *outFlags = (own->image->writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) |
                    SQLITE_OPEN_MAIN_DB;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs*, const char*, int) {
    return SQLITE_IOERR_DELETE;
}

// No journal, no WAL: the image is all there is.
int vfsAccess(sqlite3_vfs*, const char*, int, int* result) {
    *result = 0;
    return SQLITE_OK;
}

// The names are no paths: kept as they are.
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    sqlite3_snprintf(size, out, "%s", name);
    return SQLITE_OK;
}

void* vfsDlOpen(sqlite3_vfs* vfs, const char* path) {
    return base(vfs)->xDlOpen(base(vfs), path);
}
void vfsDlError(sqlite3_vfs* vfs, int size, char* out) {
    base(vfs)->xDlError(base(vfs), size, out);
}
void (*vfsDlSym(sqlite3_vfs* vfs, void* library, const char* symbol))(void) {
    return base(vfs)->xDlSym(base(vfs), library, symbol);
}
void vfsDlClose(sqlite3_vfs* vfs, void* library) {
    base(vfs)->xDlClose(base(vfs), library);
}
int vfsRandomness(sqlite3_vfs* vfs, int size, char* out) {
    return base(vfs)->xRandomness(base(vfs), size, out);
}
int vfsSleep(sqlite3_vfs* vfs, int microseconds) {
    return base(vfs)->xSleep(base(vfs), microseconds);
}
int vfsCurrentTime(sqlite3_vfs* vfs, double* now) {
    return base(vfs)->xCurrentTime(base(vfs), now);
}
int vfsGetLastError(sqlite3_vfs* vfs, int size, char* out) {
    return base(vfs)->xGetLastError ? base(vfs)->xGetLastError(base(vfs), size, out) : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
    if (base(vfs)->iVersion >= 2 && base(vfs)->xCurrentTimeInt64)
        return base(vfs)->xCurrentTimeInt64(base(vfs), now);
    double days = 0;
    const int rc = base(vfs)->xCurrentTime(base(vfs), &days);
    *now = static_cast<sqlite3_int64>(days * 86400000.0);
    return rc;
}

// Registered once, by whichever thread comes first.
const char* registeredName() {
    static const bool registered = [] {
        static sqlite3_vfs vfs{};
        sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
        vfs.iVersion = 2;
        vfs.szOsFile = static_cast<int>(sizeof(File));
        vfs.mxPathname = system ? system->mxPathname : 512;
        vfs.zName = sealedimagevfs::kName;
        vfs.pAppData = system;
        vfs.xOpen = vfsOpen;
        vfs.xDelete = vfsDelete;
        vfs.xAccess = vfsAccess;
        vfs.xFullPathname = vfsFullPathname;
        vfs.xDlOpen = vfsDlOpen;
        vfs.xDlError = vfsDlError;
        vfs.xDlSym = vfsDlSym;
        vfs.xDlClose = vfsDlClose;
        vfs.xRandomness = vfsRandomness;
        vfs.xSleep = vfsSleep;
        vfs.xCurrentTime = vfsCurrentTime;
        vfs.xGetLastError = vfsGetLastError;
        vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        return system && sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    }();
    return registered ? sealedimagevfs::kName : nullptr;
}

// An image waiting under a name of its own until the engine has opened it.
class Waiting {
  public:
    explicit Waiting(Image image) {
        std::lock_guard<std::mutex> hold(waitingLock);
        name_ = "vantry-sealed-" + std::to_string(++opened);
        waiting().emplace(name_, std::move(image));
    }
    ~Waiting() {
        std::lock_guard<std::mutex> hold(waitingLock);
        waiting().erase(name_);
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
    const std::string& name() const { return name_; }

  private:
    std::string name_;
};

}  // namespace

namespace sealedimagevfs {

namespace {

sqlite3* openImage(const std::string& path, Image image) {
    // Pages the engine caches must be wiped when freed.
    if (!EngineMemory::installed()) throw DatabaseError("テーブル用のメモリを用意できません");
    const char* vfs = registeredName();
    if (!vfs) throw DatabaseError(dbtext::engineMessage(path, SQLITE_CANTOPEN, "sqlite3_vfs"));
    const bool writable = image.writable;
    sqlite3* db = nullptr;
    int rc;
    {
        // The engine opens the file inside sqlite3_open_v2; the open file keeps the image.
        const Waiting waiting(std::move(image));
        rc = writable
                 ? sqlite3_open_v2(("file:" + waiting.name()).c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                   vfs)
                 : sqlite3_open_v2(("file:" + waiting.name() + "?immutable=1").c_str(), &db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                   vfs);
    }
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        rc = sqlite3_exec(db,
                          writable ? "PRAGMA temp_store = MEMORY; PRAGMA journal_mode = MEMORY"
                                   : "PRAGMA temp_store = MEMORY",
                          nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        // Setting the pragma reads the first page: a damaged one says so.
        const std::exception_ptr failure = readFailure(db);
        const std::string message =
            dbtext::engineMessage(path, rc, db ? sqlite3_errmsg(db) : "sqlite3_open");
        sqlite3_close_v2(db);
        if (failure) std::rethrow_exception(failure);
        throw DatabaseError(message);
    }
    return db;
}

}  // namespace

sqlite3* open(std::shared_ptr<const SealedPageReader> reader) {
    const std::string path = reader->path();
    return openImage(path, Image{std::make_shared<PagedImage>(std::move(reader)), false, nullptr});
}

sqlite3* openWritable(const std::string& path, std::shared_ptr<PagedImage> image) {
    return openImage(path, Image{std::move(image), true, nullptr});
}

namespace {

// The sealed image db's main database reads; null when it reads no sealed file.
Image* imageOfConnection(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || file->pMethods != &kMethods)
        return nullptr;
    return &imageOf(file);
}

}  // namespace

PagedImage* writableImage(sqlite3* db) {
    Image* image = imageOfConnection(db);
    return image && image->writable ? image->pages.get() : nullptr;
}

const PagedImage* image(sqlite3* db) {
    Image* image = imageOfConnection(db);
    return image ? image->pages.get() : nullptr;
}

std::exception_ptr readFailure(sqlite3* db) {
    Image* image = imageOfConnection(db);
    return image ? image->failure : nullptr;
}

void clearReadFailure(sqlite3* db) {
    if (Image* image = imageOfConnection(db)) image->failure = nullptr;
}

}  // namespace sealedimagevfs
