#pragma once

#include <sqlite3.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "container/ContainerKey.h"
#include "container/FileHandle.h"
#include "container/KdfParams.h"

// One account table file. On disk it is encrypted under a master password, sealed with
// libsodium's secretstream a chunk at a time (docs/file-format.md); once unlocked, the
// table lives decrypted in memory only, in one connection shared by every query on that
// file, so that a write through one is seen by the others at once. Every committed write
// is saved whole, sealed and atomically, always in the current format version.
//
// This is the only place that opens a table file and the only place told that a write
// has been committed.
//
// Life of a file: unlock (or createEncrypted, or convertPlain) registers the unlocked
// table under its path; open(path), which every query calls, returns it; lock(path)
// forgets it, and the key and the decrypted table are wiped when the last query lets go.
class TableFile {
  public:
    // Name of the table inside every table file.
    static constexpr const char* kTableName = "Passwd";

    // What is at a path, judged by its first bytes.
    enum class Kind { Missing, Encrypted, Plain, Other };
    // Throws TableFileUnreadable when the file exists but cannot be read.
    static Kind probe(const std::string& path);

    // Decrypts the encrypted table file at path with its master password and registers it.
    // When the file is unlocked already, checks the password and returns the same table.
    // Throws, naming the file: TableFileMissing, PlainTableFile, NotATableFile,
    // DamagedTableFile, UnsupportedTableFile, WrongPassword, TableFileUnreadable.
    // A refused file is never written.
    static std::shared_ptr<TableFile> unlock(const std::string& path, std::string_view password);

    // Creates an empty encrypted table file at path and registers it unlocked. Throws when
    // path exists or the file cannot be written.
    static std::shared_ptr<TableFile> createEncrypted(
        const std::string& path, std::string_view password,
        const KdfParams& params = KdfParams::programDefault());

    // Replaces the plain table file of an earlier version at path by an encrypted one with
    // the same rows, atomically, and registers it unlocked. The plain file's blocks may
    // remain on the disk until the file system reuses them.
    static std::shared_ptr<TableFile> convertPlain(
        const std::string& path, std::string_view password,
        const KdfParams& params = KdfParams::programDefault());

    // Creates an empty plain table file as earlier versions wrote it (for the conversion).
    static void createPlain(const std::string& path);

    // The unlocked table at path. Throws TableNotOpen when an encrypted file there is
    // not unlocked, and as probe says otherwise (missing, plain, not a table file).
    static std::shared_ptr<TableFile> open(const std::string& path);
    static bool isUnlocked(const std::string& path);
    // A save of the table at path failed and the file could not be read back, so the table
    // was wiped from memory; true until the file is unlocked again or locked.
    static bool isLost(const std::string& path);
    // Forgets the unlocked table at path; nothing happens when there is none.
    static void lock(const std::string& path);

    ~TableFile();
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }
    const KdfParams& kdfParams() const { return key_->params(); }

    // The file or its folder cannot be written: found when the file is unlocked, and
    // every write is refused with TableFileReadOnly before it changes anything.
    bool readOnly() const { return readOnly_; }

    // Time spent saving the file since it was unlocked, failed saves included: what the
    // benchmarks take off a command's time to see the list's own share.
    std::chrono::nanoseconds timeSaving() const { return timeSaving_; }
    // How long deriving the key took when the file was unlocked (zero for a file created
    // or converted here), for the start-up times.
    std::chrono::nanoseconds keyDerivationTime() const { return keyDerivation_; }

    // Saves the table under a new master password with a new salt. On failure the file,
    // the key and the table in memory stay as they were.
    void changePassword(std::string_view password,
                        const KdfParams& params = KdfParams::programDefault());

    // Width of a column in Shift-JIS bytes; 0 when the column has no width.
    int columnWidth(const std::string& column) const;

    // Runs fn inside one transaction, commits it and saves the file. When fn throws, COMMIT
    // fails or the save fails, the table in memory and on disk is as before and the error
    // is rethrown (a failed save as TableFileSaveFailed, naming the file and the reason).
    // After a failed save the table in memory is read back from the file last saved; in
    // the rare case that this fails too, the table is wiped from memory and the file counts
    // as locked (writes throw TableNotOpen, open forgets it), never left unlike the file.
    template <class Fn>
    void writeTransaction(Fn&& fn);

    // Throws DatabaseError with the connection's message, in Japanese, naming the file.
    [[noreturn]] void fail(const std::string& context) const;
    void exec(const char* sql) const;

  private:
    TableFile(std::string path, sqlite3* db, ContainerKey key);
    static std::shared_ptr<TableFile> fromImage(const std::string& path, unsigned char* image,
                                                sqlite3_int64 size, ContainerKey key);
    static std::shared_ptr<TableFile> registered(const std::string& path);
    static void enrol(const std::shared_ptr<TableFile>& file);
    void readColumnWidths();
    void beginWrite();
    void rollback();
    void commit();
    void committed();
    void save();
    void restoreSaved();
    void abandon() noexcept;
    void wipeImage() noexcept;

    std::string path_;
    sqlite3* db_;
    std::optional<ContainerKey> key_;
    // The file as last read or saved, held open: a failed save reads the table back from
    // it, so that no copy of the table is kept in memory for that.
    std::optional<FileHandle> onDisk_;
    bool readOnly_ = false;
    std::chrono::nanoseconds timeSaving_{0};
    std::chrono::nanoseconds keyDerivation_{0};
    // A failed save whose table could not be put back: the file counts as locked.
    bool lost_ = false;
    std::map<std::string, int> widths_;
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
