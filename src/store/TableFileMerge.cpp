// TableFile's merging of copies saved elsewhere.
#include <sqlite3.h>

#include "container/TableFileError.h"
#include "store/AccountColumns.h"
#include "store/AccountHistory.h"
#include "store/DbError.h"
#include "store/InStepStamp.h"
#include "store/TableFile.h"
#include "store/TableMerge.h"

namespace {

// Schema name a copy is attached under, beside the table's own "main".
constexpr const char* kOther = "vantry_other";

// Whether the attached copy has the account table with its six columns.
bool hasAccountTable(sqlite3* db) {
    // Names must match in number and order. A missing table yields no rows, so n stays 0 and the
    // copy is refused.
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = std::string("PRAGMA \"") + kOther + "\".table_info(Passwd)";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
    std::size_t n = 0;
    bool same = true;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        same = same && n < accountcolumns::kNames.size() && name &&
               std::string(name) == accountcolumns::kNames[n];
        ++n;
    }
    sqlite3_finalize(stmt);
    return same && n == accountcolumns::kNames.size();
}

}  // namespace

// Attaches the copy as a second database in memory and merges it into main in one transaction. It
// commits but does not save, so callers run it inside saveSafely, which puts the table back if a
// later step fails.
MergeReport TableFile::mergeIn(TableImageFile::Copy& copy, const std::string& copyPath) {
    exec((std::string("ATTACH ':memory:' AS ") + kOther).c_str());
    struct Detach {
        sqlite3* db;
        ~Detach() {
            sqlite3_exec(db, (std::string("DETACH ") + kOther).c_str(), nullptr, nullptr, nullptr);
        }
    } detach{db_};
    // The engine frees the image when it cannot take it.
    unsigned char* bytes = copy.image.bytes;
    // With FREEONCLOSE the engine owns the bytes from this call on, even when it fails, so the
    // copy must give up its pointer first.
    copy.image.bytes = nullptr;
    if (sqlite3_deserialize(db_, kOther, bytes, copy.image.size, copy.image.size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) !=
        SQLITE_OK)
        fail("");
    // A deserialized database otherwise stops at the engine's default size limit, and the history
    // step below may enlarge the copy.
    sqlite3_int64 limit = memoryLimit();
    sqlite3_file_control(db_, kOther, SQLITE_FCNTL_SIZE_LIMIT, &limit);
    if (!hasAccountTable(db_)) throw NotATableFile(copyPath);
    try {
        accounthistory::ensure(db_, kOther, instepstamp::holds(db_, kOther));
    } catch (const DatabaseError&) {
        throw NotATableFile(copyPath);  // an image the engine cannot read through
    }
    exec("BEGIN IMMEDIATE");
    // Read inside the transaction, because commitOpenTransaction records the commit against this
    // count.
    beganAt_ = instepstamp::commitCount(db_, "main");
    MergeReport report;
    try {
        report = TableMerge::run(db_, kOther);
    } catch (...) {
        rollback();
        throw;
    }
    // Not commit(), which would save and check the disk again from within a merge.
    commitOpenTransaction();
    return report;
}

std::optional<TableImageFile::Copy> TableFile::readChangedFile() const {
    if (!file_.changedOnDisk()) return std::nullopt;
    try {
        return file_.readCopy(path(), std::nullopt);
    } catch (const TableKeyChanged&) {
        // Caught before TableFileError so that it keeps its type, which tells the caller another
        // password is needed.
        throw;
    } catch (const TableFileMissing&) {
        return std::nullopt;  // gone since: the save makes it again
    } catch (const TableFileError& e) {
        throw ChangedFileRefused(path(), e.what());
    }
}

void TableFile::mergeIfChangedOnDisk() {
    std::optional<TableImageFile::Copy> copy = readChangedFile();
    if (!copy) return;
    MergeReport report = mergeIn(*copy, path());
    // A merge that changed nothing leaves an earlier report waiting for takeMergeReport.
    if (report.changedAnything() || !report.setAside.empty()) lastMerge_ = std::move(report);
}

std::optional<MergeReport> TableFile::mergeChangesOnDisk() {
    checkWritable();
    std::optional<TableImageFile::Copy> copy = readChangedFile();
    if (!copy) return std::nullopt;
    MergeReport report;
    // No disk check here: the changed file is already in copy, and checking would merge it twice.
    saveSafely(false, [&] {
        report = mergeIn(*copy, path());
        if (report.copyLacksSome)
            file_.save(db_);
        else
            file_.adopt(std::move(copy->onDisk));
    });
    return report;
}

MergeReport TableFile::mergeChangesOnDisk(std::string_view password) {
    checkWritable();
    return mergeChangesOnDisk(TableImageFile::keyOf(path(), password));
}

MergeReport TableFile::mergeChangesOnDisk(ContainerKey key) {
    checkWritable();
    // Read before saveSafely, so a wrong key throws with the table untouched.
    TableImageFile::Copy copy = file_.readCopy(path(), std::move(key));
    MergeReport report;
    saveSafely(false, [&] {
        report = mergeIn(copy, path());
        file_.saveUnderNewKey(db_, std::move(*copy.key));
    });
    return report;
}

MergeReport TableFile::mergeCopy(const std::string& copyPath, std::optional<ContainerKey> key) {
    checkWritable();
    // A copy under this table's own key is merged and saved under it still.
    TableImageFile::Copy copy = file_.readCopy(copyPath, std::move(key));
    MergeReport report;
    // The copy is a different file, so the table's own file is still checked and merged first.
    // What that brings in goes to lastMerge_, not into the report returned here.
    saveSafely(true, [&] {
        report = mergeIn(copy, copyPath);
        file_.save(db_);
    });
    return report;
}

std::optional<MergeReport> TableFile::takeMergeReport() {
    std::optional<MergeReport> report = std::move(lastMerge_);
    // A moved-from optional still holds a value; without the reset a second call would return an
    // emptied report.
    lastMerge_.reset();
    return report;
}
