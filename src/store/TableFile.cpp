#include "store/TableFile.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>

#include "container/ContainerFormat.h"
#include "container/SealedPageReader.h"
#include "container/TableFileError.h"
#include "store/AccountColumns.h"
#include "store/AccountHistory.h"
#include "store/DbError.h"
#include "store/InStepStamp.h"
#include "store/JapaneseOrder.h"
#include "store/PagedImage.h"
#include "store/PlainTableImage.h"
#include "store/SealedImageVfs.h"
#include "store/SearchIndex.h"
#include "store/TabCounts.h"
#include "store/TableConnection.h"
#include "store/TableMerge.h"

namespace {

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
// A table held in its file reads through the cache what it lists and finds: enough for
// the pages of many screens and of the indexes above them, bounded whatever the size.
constexpr const char* kInFileSettings =
    "PRAGMA case_sensitive_like = ON; PRAGMA cache_size = -16384";

// Software names identify the rows, so the name is the key.
constexpr const char* kSchema =
    "CREATE TABLE Passwd ("
    " ソフトウェア名 VARCHAR(100) NOT NULL PRIMARY KEY,"
    " ユーザーID VARCHAR(100) NOT NULL DEFAULT '',"
    " パスワード VARCHAR(100) NOT NULL DEFAULT '',"
    " 作者ホームページ VARCHAR(255) NOT NULL DEFAULT '',"
    " 作者メールアドレス VARCHAR(255) NOT NULL DEFAULT '',"
    " 備考 VARCHAR(4000) NOT NULL DEFAULT '') WITHOUT ROWID";

}  // namespace

sqlite3_int64 TableFile::memoryLimit() {
    // The engine holds the image in one block, and its allocator gives none of 2 GiB or
    // more: the largest page-aligned size below that.
    constexpr sqlite3_int64 kLargestBlock = 0x7FFF0000;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return kLargestBlock;
    return std::min(kLargestBlock, static_cast<sqlite3_int64>(pages) * size);
}

namespace {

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

TableFile::TableFile(sqlite3* db, TableImageFile file) : db_(db), file_(std::move(file)) {}

TableFile::~TableFile() {
    // The decrypted table goes with the connection; wipe it first.
    wipeImage();
    sqlite3_close_v2(db_);
}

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
            reader && (residence == Residence::InFile || reader->imageSize() > wholeUpTo()))
            return fromConnection(tableconnection::paged(path, std::move(reader)), std::move(file));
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
        return fromConnection(tableconnection::paged(path, std::move(reader)),
                              std::move(table->file_));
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

// ---- columns and engine errors ----

std::shared_ptr<const SearchIndex> TableFile::searchIndex() const {
    if (!searchIndex_ || !(searchIndex_->generation() == WriteGeneration::of(db_)))
        searchIndex_ = SearchIndex::build(*this);
    return searchIndex_;
}

int TableFile::columnWidth(const std::string& column) const {
    const auto it = widths_.find(column);
    return it == widths_.end() ? 0 : it->second;
}

void TableFile::fail(const std::string& context) const {
    // A block of the file that did not verify, whatever the engine made of the failed read.
    if (const std::exception_ptr failure = sealedimagevfs::readFailure(db_))
        std::rethrow_exception(failure);
    const int code = sqlite3_extended_errcode(db_);
    const std::string engine = sqlite3_errmsg(db_);
    std::string message;
    if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE)
        message = dbtext::kDuplicateName;
    else if (code == SQLITE_CONSTRAINT_TRIGGER)
        message = engine;  // the table's own words
    else
        message = dbtext::engineMessage(path(), code, engine);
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
    checkWritable();
    exec("BEGIN IMMEDIATE");
    beganAt_ = instepstamp::commitCount(db_, "main");
}

// What this program keeps beside the accounts, made and checked when a table is opened:
// the order indexes, the account history, the tab counts. The history and the counts are
// checked against every account only when the image's last commit was not this
// program's (instepstamp); a write since then is recorded as one (commit()).
void TableFile::bringInStep(sqlite3* db) {
    const bool inStep = instepstamp::holds(db, "main");
    // A file written before the list had its Japanese order gets it here, in memory; the
    // next save keeps it. A table that cannot have it is listed without (ResultReader).
    japaneseorder::ensureIndexes(db);
    instepstamp::ensure(db);
    accounthistory::ensure(db, "main", inStep);
    accounthistory::createTriggers(db);
    tabcounts::ensure(db, inStep);
}

// Throws DatabaseError after rolling the open transaction back.
void TableFile::commitOpenTransaction() {
    try {
        if (beganAt_) instepstamp::record(db_, *beganAt_);
    } catch (...) {
        rollback();
        throw;
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // A block of a table held in its file that did not verify when a page was changed.
        const std::exception_ptr failure = sealedimagevfs::readFailure(db_);
        const std::string message =
            dbtext::engineMessage(path(), sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
        rollback();
        if (failure) std::rethrow_exception(failure);
        throw DatabaseError(message);
    }
}

void TableFile::rollback() {
    if (!sqlite3_get_autocommit(db_)) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    // The engine ended the transaction itself, as it does when memory ran out midway. What
    // it then puts back of an image in memory is not always what was there (a page
    // written out early keeps the change), so the table is read again as the file holds
    // it.
    try {
        restoreSaved();
    } catch (...) {
        abandon();
    }
}

void TableFile::commit() {
    commitOpenTransaction();
    committed();
}

// The engine keeps a transaction's pages to itself until COMMIT (a copy serialized before
// shows the table as it was), so the table is saved after it; a failed save puts the
// committed table back as the file holds it.
void TableFile::committed() {
    saveSafely(true, [this] { file_.save(db_); });
}

void TableFile::saveSafely(bool checkDisk, const std::function<void()>& save) {
    try {
        if (checkDisk) mergeIfChangedOnDisk();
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

// Back to the table as the file on disk holds it, read through the descriptor held on
// the last file read or saved: its bytes stay even when the path no longer leads to it.
void TableFile::restoreSaved() {
    searchIndex_.reset();
    if (PagedImage* paged = sealedimagevfs::writableImage(db_)) {
        auto reader = file_.pages();
        if (!reader) throw TableFileUnreadable(path(), "pages");
        paged->rebase(std::move(reader));
        // No page the engine holds may outlive the changes it was read with.
        sqlite3_db_release_memory(db_);
        bringInStep(db_);
        return;
    }
    const TableImageFile::Image image = file_.readBack();
    wipeImage();
    if (sqlite3_deserialize(db_, "main", image.bytes, image.size, image.size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) !=
        SQLITE_OK)
        fail("");
    bringInStep(db_);
}

// The table in memory can no longer be made to match the file: it is wiped and the file
// counts as locked, so that nothing shows rows the file does not hold.
void TableFile::abandon() noexcept {
    lost_ = true;
    searchIndex_.reset();
    if (PagedImage* paged = sealedimagevfs::writableImage(db_)) {
        paged->rebase(nullptr);
        sqlite3_db_release_memory(db_);
        return;
    }
    wipeImage();
    sqlite3_deserialize(db_, "main", nullptr, 0, 0, SQLITE_DESERIALIZE_RESIZEABLE);
}

void TableFile::wipeImage() noexcept {
    sqlite3_int64 size = 0;
    if (unsigned char* image = sqlite3_serialize(db_, "main", &size, SQLITE_SERIALIZE_NOCOPY))
        sodium_memzero(image, static_cast<std::size_t>(size));
}

std::int64_t TableFile::accountCount() const {
    if (const std::int64_t kept = tabcounts::rows(db_, tabcounts::kAll); kept >= 0) return kept;
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = std::string("SELECT count(*) FROM \"") + kTableName + "\"";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) fail("");
    const bool row = sqlite3_step(stmt) == SQLITE_ROW;
    const std::int64_t count = row ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    if (!row) fail("");
    return count;
}

bool TableFile::passwordFits(std::string_view password) const {
    const ContainerKey& key = file_.key();
    return ContainerKey::derive(password, key.params(), key.salt(), key.kdf()).sameAs(key);
}

bool TableFile::keyIs(const ContainerKey& key) const {
    return key.sameAs(file_.key());
}

void TableFile::changePassword(std::string_view password, const KdfParams& params) {
    // Refused before the slow derivation as after it.
    checkWritable();
    changePassword(ContainerKey::fresh(password, params));
}

void TableFile::changePassword(ContainerKey newKey) {
    checkWritable();
    saveSafely(true, [&] { file_.saveUnderNewKey(db_, std::move(newKey)); });
}

void TableFile::checkWritable() const {
    if (lost_) throw TableNotOpen(path());
    if (readOnly_) throw TableFileReadOnly(path());
}
