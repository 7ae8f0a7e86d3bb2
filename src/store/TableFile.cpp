#include "store/TableFile.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "container/ContainerFormat.h"
#include "container/SealedFile.h"
#include "container/SealedFileReader.h"
#include "container/TableFileError.h"
#include "store/DbError.h"

namespace {

std::map<std::string, std::shared_ptr<TableFile>>& unlockedFiles() {
    static std::map<std::string, std::shared_ptr<TableFile>> files;
    return files;
}

std::string canonicalKey(const std::string& path) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : canonical.string();
}

// Declared width of a column type such as VARCHAR(64); 0 when none is given.
int declaredWidth(const std::string& type) {
    const auto open = type.find('(');
    const auto close = type.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return 0;
    try {
        return std::stoi(type.substr(open + 1, close - open - 1));
    } catch (const std::exception&) {
        return 0;
    }
}

// Names are indexed by their exact first character: 'a%' and 'A%' differ. The whole table
// is in memory already, so the engine's page cache, which would only hold second copies
// of its pages, is kept small (setting it reads the schema, so it runs where an image
// that is no table is refused).
constexpr const char* kTableSettings = "PRAGMA case_sensitive_like = ON; PRAGMA cache_size = -256";

// Software names identify the rows, so the name is the key.
constexpr const char* kSchema =
    "CREATE TABLE Passwd ("
    " ソフトウェア名 VARCHAR(100) NOT NULL PRIMARY KEY,"
    " ユーザーID VARCHAR(100) NOT NULL DEFAULT '',"
    " パスワード VARCHAR(100) NOT NULL DEFAULT '',"
    " 作者ホームページ VARCHAR(255) NOT NULL DEFAULT '',"
    " 作者メールアドレス VARCHAR(255) NOT NULL DEFAULT '',"
    " 備考 VARCHAR(4000) NOT NULL DEFAULT '') WITHOUT ROWID";

// A connection on a database held in memory, taking over image (sqlite3_malloc memory,
// may be null for an empty database). Temporary tables and sorts stay in memory too.
// Only the window's thread uses a connection, so it takes no lock on every call.
sqlite3* memoryConnection(const std::string& path, unsigned char* image, sqlite3_int64 size) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_free(image);
        sqlite3_close_v2(db);
        throw DatabaseError(dbtext::engineMessage(path, SQLITE_NOMEM, "sqlite3_open"));
    }
    const int rc =
        sqlite3_deserialize(db, "main", image, size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    if (rc != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string message = dbtext::engineMessage(path, rc, sqlite3_errmsg(db));
        sqlite3_close_v2(db);
        throw DatabaseError(message);
    }
    sqlite3_extended_result_codes(db, 1);
    return db;
}

// The file or its folder cannot be written. The owner's write bit counts even for root,
// who may write anyway: it is the user's word that the file is not to change.
bool isReadOnly(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) return true;
    if (::access(path.c_str(), W_OK) != 0) return true;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0;
}

}  // namespace

TableFile::TableFile(std::string path, sqlite3* db, ContainerKey key)
    : path_(std::move(path)), db_(db), key_(std::move(key)) {}

TableFile::~TableFile() {
    // The decrypted table goes with the connection; wipe it first.
    wipeImage();
    sqlite3_close_v2(db_);
}

// ---- the register of unlocked files ----

std::shared_ptr<TableFile> TableFile::registered(const std::string& path) {
    auto& files = unlockedFiles();
    const auto it = files.find(canonicalKey(path));
    // A lost table stays registered, marked, until the file is unlocked again or locked.
    if (it == files.end() || it->second->lost_) return nullptr;
    return it->second;
}

void TableFile::enrol(const std::shared_ptr<TableFile>& file) {
    unlockedFiles()[canonicalKey(file->path_)] = file;
}

bool TableFile::isLost(const std::string& path) {
    const auto& files = unlockedFiles();
    const auto it = files.find(canonicalKey(path));
    return it != files.end() && it->second->lost_;
}

bool TableFile::isUnlocked(const std::string& path) {
    return registered(path) != nullptr;
}

void TableFile::lock(const std::string& path) {
    unlockedFiles().erase(canonicalKey(path));
}

TableFile::Kind TableFile::probe(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return Kind::Missing;
    if (std::filesystem::is_directory(path, ec)) return Kind::Other;
    const auto start = FileHandle::readStart(path, 16);
    if (start.empty()) return Kind::Encrypted;  // cut to nothing: damaged
    switch (container::classify(start.data(), start.size())) {
        case container::FileKind::Encrypted:
            return Kind::Encrypted;
        case container::FileKind::Plain:
            return Kind::Plain;
        case container::FileKind::Other:
            break;
    }
    return Kind::Other;
}

std::shared_ptr<TableFile> TableFile::open(const std::string& path) {
    if (auto file = registered(path)) return file;
    switch (probe(path)) {
        case Kind::Missing:
            throw TableFileMissing(path);
        case Kind::Plain:
            throw PlainTableFile(path);
        case Kind::Other:
            throw NotATableFile(path);
        case Kind::Encrypted:
            break;
    }
    throw TableNotOpen(path);
}

// ---- unlocking, creating, converting ----

std::shared_ptr<TableFile> TableFile::fromImage(const std::string& path, unsigned char* image,
                                                sqlite3_int64 size, ContainerKey key) {
    sqlite3* db = memoryConnection(path, image, size);
    std::shared_ptr<TableFile> file(new TableFile(path, db, std::move(key)));
    try {
        file->exec(kTableSettings);
        file->readColumnWidths();
    } catch (const DatabaseError&) {
        throw NotATableFile(path);
    }
    file->readOnly_ = isReadOnly(path);
    return file;
}

std::shared_ptr<TableFile> TableFile::unlock(const std::string& path, std::string_view password) {
    if (auto file = registered(path)) {
        const ContainerKey key =
            ContainerKey::derive(password, file->key_->params(), file->key_->salt());
        if (!key.sameAs(*file->key_)) throw WrongPassword(path);
        return file;
    }
    // The image is decrypted straight from the file into the memory the engine takes over.
    FileHandle onDisk = FileHandle::openToRead(path);
    const SealedFileReader sealed(path, onDisk);
    const auto deriving = std::chrono::steady_clock::now();
    ContainerKey key = sealed.deriveKey(password);
    const auto derived = std::chrono::steady_clock::now() - deriving;
    const std::size_t size = sealed.imageSize();
    auto* image = static_cast<unsigned char*>(sqlite3_malloc64(size ? size : 1));
    if (!image) throw TableFileUnreadable(path, "メモリが足りません");
    try {
        sealed.open(key, image);
    } catch (...) {
        sqlite3_free(image);
        throw;
    }
    auto file = fromImage(path, image, static_cast<sqlite3_int64>(size), std::move(key));
    file->onDisk_ = std::move(onDisk);
    file->keyDerivation_ = derived;
    enrol(file);
    return file;
}

std::shared_ptr<TableFile> TableFile::createEncrypted(const std::string& path,
                                                      std::string_view password,
                                                      const KdfParams& params) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) throw DatabaseError(path + " はすでに存在します");
    ContainerKey key = ContainerKey::fresh(password, params);
    std::shared_ptr<TableFile> file(
        new TableFile(path, memoryConnection(path, nullptr, 0), std::move(key)));
    file->exec(kSchema);
    file->exec(kTableSettings);
    file->readColumnWidths();
    file->save();
    enrol(file);
    return file;
}

std::shared_ptr<TableFile> TableFile::convertPlain(const std::string& path,
                                                   std::string_view password,
                                                   const KdfParams& params) {
    switch (probe(path)) {
        case Kind::Missing:
            throw TableFileMissing(path);
        case Kind::Encrypted:
            throw DatabaseError("テーブルファイル " + path + " はすでに暗号化されています");
        case Kind::Other:
            throw NotATableFile(path);
        case Kind::Plain:
            break;
    }
    if (isReadOnly(path)) throw TableFileReadOnly(path);
    sqlite3* plain = nullptr;
    // Read-write, so that the engine can finish a write the old version left half done.
    if (sqlite3_open_v2(path.c_str(), &plain, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string reason = plain ? sqlite3_errmsg(plain) : "sqlite3_open";
        sqlite3_close_v2(plain);
        throw TableFileUnreadable(path, reason);
    }
    sqlite3_int64 size = 0;
    unsigned char* image = sqlite3_serialize(plain, "main", &size, 0);
    const std::string reason = sqlite3_errmsg(plain);
    sqlite3_close_v2(plain);
    if (!image) throw TableFileUnreadable(path, reason);
    // A database in memory cannot use a write-ahead log: mark the image as a plain one.
    if (size > 19) image[18] = image[19] = 1;

    auto file = fromImage(path, image, size, ContainerKey::fresh(password, params));
    file->save();
    // The old version's journals hold rows in the clear.
    std::error_code ec;
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        std::filesystem::remove(path + suffix, ec);
    enrol(file);
    return file;
}

void TableFile::createPlain(const std::string& path) {
    if (std::filesystem::exists(path)) throw DatabaseError(path + " はすでに存在します");
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::string error;
    if (rc != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    } else {
        char* message = nullptr;
        if (sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
            error = message ? message : "CREATE TABLE failed";
            sqlite3_free(message);
        }
    }
    sqlite3_close_v2(db);
    std::error_code ec;
    if (error.empty()) {
        std::filesystem::permissions(
            path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    } else {
        std::filesystem::remove(path, ec);
        throw DatabaseError("テーブルファイル " + path + " を作成できません (" + error + ")");
    }
}

// ---- columns and engine errors ----

int TableFile::columnWidth(const std::string& column) const {
    const auto it = widths_.find(column);
    return it == widths_.end() ? 0 : it->second;
}

void TableFile::fail(const std::string& context) const {
    const int code = sqlite3_extended_errcode(db_);
    const std::string engine = sqlite3_errmsg(db_);
    std::string message;
    if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE)
        message = dbtext::kDuplicateName;
    else if (code == SQLITE_CONSTRAINT_TRIGGER)
        message = engine;  // the table's own words
    else
        message = dbtext::engineMessage(path_, code, engine);
    throw DatabaseError(context.empty() ? message : context + ": " + message);
}

void TableFile::exec(const char* sql) const {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail("");
}

void TableFile::readColumnWidths() {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = std::string("PRAGMA table_info(\"") + kTableName + "\")";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) fail("");
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto text = [&](int col) {
            const auto* p = sqlite3_column_text(stmt, col);
            return std::string(p ? reinterpret_cast<const char*>(p) : "");
        };
        widths_[text(1)] = declaredWidth(text(2));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) fail("");
    if (widths_.empty())
        throw DatabaseError(std::string("テーブル ") + kTableName + " がありません");
}

// ---- writing and saving ----

void TableFile::beginWrite() {
    if (lost_) throw TableNotOpen(path_);
    if (readOnly_) throw TableFileReadOnly(path_);
    exec("BEGIN IMMEDIATE");
}

void TableFile::rollback() {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void TableFile::commit() {
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string message =
            dbtext::engineMessage(path_, sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
        rollback();
        throw DatabaseError(message);
    }
    committed();
}

// The engine keeps a transaction's pages to itself until COMMIT (a copy serialized before
// shows the table as it was), so the table is saved after it; a failed save puts the
// committed table back as the file holds it.
void TableFile::committed() {
    try {
        save();
    } catch (...) {
        try {
            restoreSaved();
        } catch (...) {
            abandon();
        }
        throw;
    }
}

void TableFile::save() {
    struct Timed {
        std::chrono::nanoseconds& total;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        ~Timed() { total += std::chrono::steady_clock::now() - start; }
    } timed{timeSaving_};
    sqlite3_int64 size = 0;
    const unsigned char* image = sqlite3_serialize(db_, "main", &size, SQLITE_SERIALIZE_NOCOPY);
    std::unique_ptr<unsigned char, void (*)(void*)> copy(nullptr, sqlite3_free);
    if (!image) {
        copy.reset(sqlite3_serialize(db_, "main", &size, 0));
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

// Back to the table as the file on disk holds it, read through the descriptor held on
// the last file read or saved: its bytes stay even when the path no longer leads to it.
void TableFile::restoreSaved() {
    if (!onDisk_) throw TableFileUnreadable(path_, "restore");
    const SealedFileReader sealed(path_, *onDisk_);
    if (!sealed.fits(*key_)) throw DamagedTableFile(path_);
    const std::size_t size = sealed.imageSize();
    auto* image = static_cast<unsigned char*>(sqlite3_malloc64(size ? size : 1));
    if (!image) throw DatabaseError(dbtext::engineMessage(path_, SQLITE_NOMEM, "restore"));
    try {
        sealed.open(*key_, image);
    } catch (...) {
        sqlite3_free(image);
        throw;
    }
    wipeImage();
    const auto n = static_cast<sqlite3_int64>(size);
    if (sqlite3_deserialize(db_, "main", image, n, n,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) !=
        SQLITE_OK)
        fail("");
}

// The table in memory can no longer be made to match the file: it is wiped and the file
// counts as locked, so that nothing shows rows the file does not hold.
void TableFile::abandon() noexcept {
    lost_ = true;
    wipeImage();
    sqlite3_deserialize(db_, "main", nullptr, 0, 0, SQLITE_DESERIALIZE_RESIZEABLE);
}

void TableFile::wipeImage() noexcept {
    sqlite3_int64 size = 0;
    if (unsigned char* image = sqlite3_serialize(db_, "main", &size, SQLITE_SERIALIZE_NOCOPY))
        sodium_memzero(image, static_cast<std::size_t>(size));
}

void TableFile::changePassword(std::string_view password, const KdfParams& params) {
    if (lost_) throw TableNotOpen(path_);
    if (readOnly_) throw TableFileReadOnly(path_);
    std::optional<ContainerKey> old = std::move(key_);
    key_ = ContainerKey::fresh(password, params);
    try {
        save();
    } catch (...) {
        key_ = std::move(old);
        throw;
    }
}
