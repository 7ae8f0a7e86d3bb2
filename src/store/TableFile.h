#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "container/ContainerKey.h"
#include "container/KdfParams.h"
#include "store/MergeReport.h"
#include "store/TableImageFile.h"

class AutomaticBackups;
class SealedPageReader;
class SearchIndex;

// An unlocked account table: decrypted in memory only (whole, or a block at a time from its
// sealed file: Residence), in one connection shared by every query on it, so that a write
// through one is seen by the others at once. Every committed write is saved whole to its
// sealed file (TableImageFile) before it counts.
//
// A program holds its table through an OpenTable, which also keeps other programs away
// from the file and forgets the table on demand; the key and the decrypted table are
// wiped when the last holder lets go.
class TableFile {
  public:
    // Name of the table inside every table file.
    static constexpr const char* kTableName = "Passwd";

    // What is at a path, judged by its first bytes.
    enum class Kind { Missing, Encrypted, Plain, Other };
    // Throws TableFileUnreadable when the file exists but cannot be read.
    static Kind probe(const std::string& path);

    // Where an unlocked table's image is held: whole in memory, or in its file with only
    // what changed since the last save in memory (PagedImage), which a file of a version
    // read in part allows. By size: whole up to wholeUpTo() bytes, in its file above. By
    // default every such table is held in its file: its memory is then the engine's cache
    // and the changes, and a save copies the blocks it did not change; a table whole in
    // memory costs about 2.6 times its text.
    enum class Residence { BySize, Whole, InFile };
    static constexpr std::uint64_t kWholeUpTo = 0;
    static std::uint64_t wholeUpTo();
    // From now on in this process (tests and benchmarks hold tables whole to check that
    // way too).
    static void setWholeUpTo(std::uint64_t bytes);

    // Decrypts the encrypted table file at path with its master password.
    // Throws, naming the file: TableFileMissing, PlainTableFile, NotATableFile,
    // DamagedTableFile, UnsupportedTableFile, WrongPassword, TableFileUnreadable.
    // A refused file is never written.
    static std::shared_ptr<TableFile> unlock(const std::string& path, std::string_view password,
                                             Residence residence = Residence::BySize);
    // The same for a command that only reads: a file whose version is read in part and
    // whose kept tables are in step (tableconnection::inPlace) is read where it lies, a
    // page at a time, and is readOnly(); any other is unlocked whole as above. Either reads
    // the same. A block that does not verify when read throws DamagedTableFile from then.
    static std::shared_ptr<TableFile> unlockToRead(const std::string& path,
                                                   std::string_view password);

    // Creates an empty encrypted table file at path. Throws when path exists or the file
    // cannot be written.
    static std::shared_ptr<TableFile> createEncrypted(
        const std::string& path, std::string_view password,
        const KdfParams& params = KdfParams::programDefault());
    // As above, under a key already derived (ContainerKey::fresh), which is the slow part.
    static std::shared_ptr<TableFile> createEncrypted(const std::string& path, ContainerKey key);

    // Replaces the plain table file of an earlier version at path by an encrypted one with
    // the same rows, atomically. The plain file's blocks may remain on the disk until the
    // file system reuses them.
    static std::shared_ptr<TableFile> convertPlain(
        const std::string& path, std::string_view password,
        const KdfParams& params = KdfParams::programDefault());
    static std::shared_ptr<TableFile> convertPlain(const std::string& path, ContainerKey key);

    // Replaces the file at path by the backup's sealed bytes (TableImageFile::restore) and
    // returns it unlocked under the backup's key; the backup stays as it was.
    static std::shared_ptr<TableFile> restoreBackup(const std::string& path,
                                                    const TableFile& backup);

    ~TableFile();
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    sqlite3* handle() const { return db_; }
    // A second, read-only connection on what this table holds, for another thread to read
    // it at the same time: only for a table read in its file (held there, or opened to be
    // read alone) with nothing written since it was saved and no transaction open, whose
    // file then holds exactly what it shows; null otherwise. It reads the file last saved,
    // whatever is written here later. Throws the reader's error (DamagedTableFile,
    // TableFileUnreadable).
    std::shared_ptr<TableFile> readerAlongside() const;
    // Whether the image is held in its file rather than whole in memory (Residence).
    bool inFile() const;
    const std::string& path() const { return file_.path(); }
    const KdfParams& kdfParams() const { return file_.key().params(); }
    // The salt and KDF id of the table's key: public values, which a key derived
    // elsewhere needs to be compared with it (keyIs).
    const container::Salt& salt() const { return file_.key().salt(); }
    std::uint8_t kdf() const { return file_.key().kdf(); }

    // The file or its folder cannot be written: found when the file is unlocked, and
    // every write is refused with TableFileReadOnly before it changes anything.
    bool readOnly() const { return readOnly_; }
    // A save failed and the file could not be read back, so the table was wiped from
    // memory: every write is refused with TableNotOpen and nothing is shown any more.
    bool lost() const { return lost_; }

    // Time spent saving the file since it was unlocked, failed saves included: what the
    // benchmarks take off a command's time to see the list's own share.
    std::chrono::nanoseconds timeSaving() const { return file_.timeSaving(); }
    // How long deriving the key took when the file was unlocked (zero for a file created
    // or converted here), for the start-up times.
    std::chrono::nanoseconds keyDerivationTime() const { return file_.keyDerivationTime(); }

    // From now on each save first backs up the file as it is on disk when one is due
    // (TableImageFile::useBackups).
    void useBackups(std::shared_ptr<AutomaticBackups> backups) {
        file_.useBackups(std::move(backups));
    }

    // How large the image in memory may grow: the machine's memory, as far as the engine
    // can hold it in one block.
    static sqlite3_int64 memoryLimit();

    // How many accounts the table holds.
    std::int64_t accountCount() const;

    // Whether password is the table's master password.
    bool passwordFits(std::string_view password) const;
    // Whether key, derived elsewhere from kdfParams(), salt() and kdf(), is the table's key:
    // the same check as passwordFits without the slow part.
    bool keyIs(const ContainerKey& key) const;

    // Saves the table under a new master password with a new salt. On failure the file,
    // the key and the table in memory stay as they were. Throws TableNotOpen when the
    // table was lost, TableFileReadOnly, TableFileSaveFailed.
    void changePassword(std::string_view password,
                        const KdfParams& params = KdfParams::programDefault());
    // As above under a new key already derived (ContainerKey::fresh), which is the slow
    // part; the file records its salt, cost and KDF id from now on.
    void changePassword(ContainerKey newKey);

    // The accounts folded for search as the table is now: read at the first call after a
    // write, then shared. Throws DatabaseError.
    std::shared_ptr<const SearchIndex> searchIndex() const;

    // Changes saved elsewhere. Before every save the file on disk is compared with the one
    // last read or saved; when another program (a sync tool bringing another machine's
    // save) replaced it, its accounts are merged in (TableMerge) and the merged table is
    // saved. A changed file that cannot be merged stops the save: ChangedFileRefused, or
    // TableKeyChanged when it has another master password (mergeChangesOnDisk(password)
    // takes it); the write is then undone and the file left as it is.
    //
    // Merges the file on disk now when it changed: what an idle program does when told of
    // a change. Saves only when this table holds something the file lacks, so that two
    // machines do not answer each other's saves for ever. Returns what changed here.
    std::optional<MergeReport> mergeChangesOnDisk();
    // The same for a file saved under another master password, which this table keeps
    // from now on: its key (TableImageFile::keyOf on path(), derived on another thread),
    // or its password. Throws WrongPassword.
    MergeReport mergeChangesOnDisk(ContainerKey key);
    MergeReport mergeChangesOnDisk(std::string_view password);
    // Merges a copy of this table (a sync tool's conflict copy), read under this table's
    // key or, given, the copy's own (keyOf), and saves. The copy stays as it is.
    MergeReport mergeCopy(const std::string& copyPath,
                          std::optional<ContainerKey> key = std::nullopt);
    // What the last merge made during a save did, once.
    std::optional<MergeReport> takeMergeReport();

    // Width of a column in Shift-JIS bytes; 0 when the column has no width.
    int columnWidth(const std::string& column) const;

    // Runs fn inside one transaction, commits it and saves the file. When fn throws, COMMIT
    // fails or the save fails, the table in memory and on disk is as before and the error
    // is rethrown (a failed save as TableFileSaveFailed, naming the file and the reason).
    // After a failed save the table in memory is read back from the file last saved; in
    // the rare case that this fails too, the table is wiped from memory and lost().
    template <class Fn>
    void writeTransaction(Fn&& fn);

    // Throws DatabaseError with the connection's message, in Japanese, naming the file.
    [[noreturn]] void fail(const std::string& context) const;
    void exec(const char* sql) const;

  private:
    TableFile(sqlite3* db, TableImageFile file);
    static void checkConvertible(const std::string& path);
    static std::shared_ptr<TableFile> fromImage(TableImageFile file, TableImageFile::Image image);
    static std::shared_ptr<TableFile> fromConnection(sqlite3* db, TableImageFile file);
    static std::shared_ptr<TableFile> fromPages(std::shared_ptr<const SealedPageReader> reader,
                                                TableImageFile file);
    void readColumnWidths();
    // Throws TableNotOpen when lost, TableFileReadOnly when read-only.
    void checkWritable() const;
    static void bringInStep(sqlite3* db);
    void beginWrite();
    void rollback();
    // COMMIT, recorded as this program's (instepstamp); rolls back and throws
    // DatabaseError when it fails.
    void commitOpenTransaction();
    void commit();
    void committed();
    // Runs save (which saves the table), after merging the file on disk when it changed
    // and checkDisk; on any failure the table is put back as the file last saved holds it.
    void saveSafely(bool checkDisk, const std::function<void()>& save);
    void mergeIfChangedOnDisk();
    // The file on disk when another program replaced it; throws as the save would.
    std::optional<TableImageFile::Copy> readChangedFile() const;
    MergeReport mergeIn(TableImageFile::Copy& copy, const std::string& copyPath);
    void restoreSaved();
    void abandon() noexcept;
    void wipeImage() noexcept;

    sqlite3* db_;
    TableImageFile file_;
    bool readOnly_ = false;
    // A failed save whose table could not be put back.
    bool lost_ = false;
    std::map<std::string, int> widths_;
    mutable std::shared_ptr<const SearchIndex> searchIndex_;
    std::optional<MergeReport> lastMerge_;
    // The image's commit count when the open write transaction began.
    std::optional<std::uint32_t> beganAt_;
};

template <class Fn>
void TableFile::writeTransaction(Fn&& fn) {
    beginWrite();
    try {
        fn();
    } catch (...) {
        rollback();
        throw;
    }
    commit();
}
