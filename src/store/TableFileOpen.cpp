// TableFile's ways of being opened: unlocked, created, converted or restored, its image
// held whole in memory or in its file.
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "container/ContainerFormat.h"
#include "container/SealedPageReader.h"
#include "container/TableFileError.h"
#include "store/DbError.h"
#include "store/PagedImage.h"
#include "store/PlainTableImage.h"
#include "store/SealedImageVfs.h"
#include "store/TableConnection.h"
#include "store/TableFile.h"

namespace {

// Names are indexed by their exact first character: 'a%' and 'A%' differ. The whole table
// is in memory already, so the engine's page cache, which would only hold second copies
// of its pages, is kept small (setting it reads the schema, so it runs where an image
// that is no table is refused).
constexpr const char* kTableSettings = "PRAGMA case_sensitive_like = ON; PRAGMA cache_size = -256";
// A table held in its file reads through the cache what it lists and finds: enough for
// the pages of many screens and of the indexes above them, bounded whatever the size.
// A larger cache made no list, scroll or export faster, only the memory larger.
constexpr const char* kInFileSettings =
    "PRAGMA case_sensitive_like = ON; PRAGMA cache_size = -4096";

// Software names identify the rows, so the name is the key.
constexpr const char* kSchema =
    "CREATE TABLE Passwd ("
    " ソフトウェア名 VARCHAR(100) NOT NULL PRIMARY KEY,"
    " ユーザーID VARCHAR(100) NOT NULL DEFAULT '',"
    " パスワード VARCHAR(100) NOT NULL DEFAULT '',"
    " 作者ホームページ VARCHAR(255) NOT NULL DEFAULT '',"
    " 作者メールアドレス VARCHAR(255) NOT NULL DEFAULT '',"
    " 備考 VARCHAR(4000) NOT NULL DEFAULT '') WITHOUT ROWID";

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

TableFile::Kind TableFile::probe(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return Kind::Missing;
    // Anything but a plain file (a folder, a FIFO, a device) is not looked into.
    if (!std::filesystem::is_regular_file(path, ec)) return Kind::Other;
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

// ---- unlocking, creating, converting ----

std::shared_ptr<TableFile> TableFile::fromImage(TableImageFile file, TableImageFile::Image image) {
    sqlite3* db = tableconnection::inMemory(file.path(), image.bytes, image.size);
    return fromConnection(db, std::move(file));
}

std::shared_ptr<TableFile> TableFile::fromPages(std::shared_ptr<const SealedPageReader> reader,
                                                TableImageFile file) {
    sqlite3* db = nullptr;
    try {
        db = tableconnection::paged(file.path(), std::move(reader));
    } catch (const DatabaseError&) {
        // The engine finds no database in the image.
        throw NotATableFile(file.path());
    }
    return fromConnection(db, std::move(file));
}

std::shared_ptr<TableFile> TableFile::fromConnection(sqlite3* db, TableImageFile file) {
    const std::string path = file.path();
    std::shared_ptr<TableFile> table(new TableFile(db, std::move(file)));
    try {
        table->exec(table->inFile() ? kInFileSettings : kTableSettings);
        table->readColumnWidths();
    } catch (const DatabaseError&) {
        throw NotATableFile(path);
    }
    // An image the engine cannot extend is no table of ours, whatever its header says.
    try {
        bringInStep(db);
    } catch (const DatabaseError&) {
        // A block that did not verify on the way says so.
        if (const std::exception_ptr failure = sealedimagevfs::readFailure(db))
            std::rethrow_exception(failure);
        throw NotATableFile(path);
    }
    table->readOnly_ = isReadOnly(path);
    return table;
}

std::shared_ptr<TableFile> TableFile::unlock(const std::string& path, std::string_view password,
                                             Residence residence) {
    TableImageFile file = TableImageFile::unlockKey(path, password);
    if (residence != Residence::Whole)
        if (auto reader = file.pages();
            reader && (residence == Residence::InFile || reader->imageSize() > wholeUpTo())) {
            // Every block is opened once now, as a whole unlock does: damage is found here,
            // and a save may copy the blocks it did not change as they lie.
            reader->checkAll();
            return fromPages(std::move(reader), std::move(file));
        }
    const TableImageFile::Image image = file.readBack();
    return fromImage(std::move(file), image);
}

namespace {
std::atomic<std::uint64_t> wholeLimit{TableFile::kWholeUpTo};
}  // namespace

std::uint64_t TableFile::wholeUpTo() {
    return wholeLimit;
}

void TableFile::setWholeUpTo(std::uint64_t bytes) {
    wholeLimit = bytes;
}

bool TableFile::inFile() const {
    return sealedimagevfs::writableImage(db_) != nullptr;
}

std::shared_ptr<TableFile> TableFile::readerAlongside() const {
    // A table opened to be read alone reads its file in place too.
    const PagedImage* image = sealedimagevfs::image(db_);
    if (lost_ || !image || !image->base() || image->changedBlocks() != 0 ||
        image->size() != image->base()->imageSize() || !sqlite3_get_autocommit(db_))
        return nullptr;
    sqlite3* db = tableconnection::inPlace(image->sharedBase());
    if (!db) return nullptr;
    std::shared_ptr<TableFile> twin(new TableFile(db, TableImageFile(path(), file_.key().copy())));
    twin->readOnly_ = true;
    // It reads each page about once: a small cache is enough.
    twin->exec("PRAGMA cache_size = -512");
    return twin;
}

std::shared_ptr<TableFile> TableFile::unlockToRead(const std::string& path,
                                                   std::string_view password) {
    TableImageFile file = TableImageFile::unlockKey(path, password);
    sqlite3* db = tableconnection::inPlace(file);
    if (!db) {
        const TableImageFile::Image image = file.readBack();
        return fromImage(std::move(file), image);
    }
    std::shared_ptr<TableFile> table(new TableFile(db, std::move(file)));
    // Never written through: the connection reads the file itself.
    table->readOnly_ = true;
    table->readColumnWidths();
    return table;
}

std::shared_ptr<TableFile> TableFile::restoreBackup(const std::string& path,
                                                    const TableFile& backup) {
    TableImageFile::Image image;
    TableImageFile file = TableImageFile::restore(path, backup.file_, image);
    // Held as the same file is when unlocked: the image decrypted to check the backup goes.
    const auto dropImage = [&image] {
        sodium_memzero(image.bytes, static_cast<std::size_t>(image.size));
        sqlite3_free(image.bytes);
    };
    std::shared_ptr<const SealedPageReader> reader;
    try {
        reader = file.pages();
    } catch (...) {
        dropImage();
        throw;
    }
    if (reader && reader->imageSize() > wholeUpTo()) {
        dropImage();
        return fromPages(std::move(reader), std::move(file));
    }
    return fromImage(std::move(file), image);
}

std::shared_ptr<TableFile> TableFile::createEncrypted(const std::string& path,
                                                      std::string_view password,
                                                      const KdfParams& params) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) throw DatabaseError(path + " はすでに存在します");
    return createEncrypted(path, ContainerKey::fresh(password, params));
}

std::shared_ptr<TableFile> TableFile::createEncrypted(const std::string& path, ContainerKey key) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) throw DatabaseError(path + " はすでに存在します");
    TableImageFile file(path, std::move(key));
    std::shared_ptr<TableFile> table(
        new TableFile(tableconnection::inMemory(path, nullptr, 0), std::move(file)));
    table->exec(kSchema);
    table->exec(kTableSettings);
    table->readColumnWidths();
    bringInStep(table->db_);
    table->file_.save(table->db_);
    // Held as a table of its size is when unlocked.
    if (auto reader = table->file_.pages(); reader && reader->imageSize() > wholeUpTo())
        return fromPages(std::move(reader), std::move(table->file_));
    return table;
}

std::shared_ptr<TableFile> TableFile::convertPlain(const std::string& path,
                                                   std::string_view password,
                                                   const KdfParams& params) {
    // The same refusals before the slow derivation as after it.
    checkConvertible(path);
    return convertPlain(path, ContainerKey::fresh(password, params));
}

void TableFile::checkConvertible(const std::string& path) {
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
}

std::shared_ptr<TableFile> TableFile::convertPlain(const std::string& path, ContainerKey key) {
    checkConvertible(path);
    TableImageFile::Image image;
    image.bytes = plaintableimage::read(path, image.size);
    auto table = fromImage(TableImageFile(path, std::move(key)), image);
    table->file_.save(table->db_);
    plaintableimage::removeJournals(path);
    return table;
}
