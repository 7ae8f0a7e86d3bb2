#include "store/TableFile.h"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "container/SealedPageReader.h"
#include "container/TableFileError.h"
#include "store/AccountColumns.h"
#include "store/AccountHistory.h"
#include "store/DbError.h"
#include "store/InStepStamp.h"
#include "store/JapaneseOrder.h"
#include "store/PagedImage.h"
#include "store/SealedImageVfs.h"
#include "store/SearchIndex.h"
#include "store/TabCounts.h"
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

TableFile::TableFile(sqlite3* db, TableImageFile file) : db_(db), file_(std::move(file)) {}

TableFile::~TableFile() {
    // The decrypted table goes with the connection; wipe it first.
    wipeImage();
    sqlite3_close_v2(db_);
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
        // A block that failed to read is in the new file as it was, where the next read
        // finds it again; until then another error is not taken for it.
        sealedimagevfs::clearReadFailure(db_);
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
        // Read back as an unlock reads it: a file that no longer opens loses the table.
        reader->checkAll();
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
