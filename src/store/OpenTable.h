#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "container/KdfParams.h"
#include "store/AutomaticBackups.h"
#include "store/InUseFile.h"
#include "store/TableFile.h"

// One table file as a program has it open: its path, the in-use file that keeps other
// programs away from it, and the unlocked table. The table can be closed (forgotten: the
// key and the decrypted rows are wiped once no query holds them any more) and unlocked
// again while the in-use file stays taken. Every query, command and window asks this
// object for the table; there is no other register of open tables.
class OpenTable {
  public:
    // Touches no file.
    explicit OpenTable(std::string path);
    ~OpenTable();
    OpenTable(const OpenTable&) = delete;
    OpenTable& operator=(const OpenTable&) = delete;

    const std::string& path() const { return path_; }

    // Takes the in-use file beside the table, once; kept until release(). Throws
    // TableInUse. Unlocking, creating and converting take it first themselves.
    void claim();
    bool claimed() const { return inUse_ != nullptr; }

    TableFile::Kind probe() const { return TableFile::probe(path_); }

    // As TableFile::unlock, createEncrypted and convertPlain, on this path; the table is
    // then open. When a table is open already, unlock only checks the password against
    // its key and keeps it (WrongPassword otherwise).
    void unlock(std::string_view password,
                TableFile::Residence residence = TableFile::Residence::BySize);
    // As unlock, for a program that only reads the table (TableFile::unlockToRead).
    void unlockToRead(std::string_view password);
    void create(std::string_view password, const KdfParams& params = KdfParams::programDefault());
    void convertPlain(std::string_view password,
                      const KdfParams& params = KdfParams::programDefault());
    // As create and convertPlain under a key derived elsewhere (ContainerKey::fresh).
    void create(ContainerKey key);
    void convertPlain(ContainerKey key);

    // Unlocking in two steps, so that the slow one runs on another thread: TableFile::unlock
    // on path() builds the table there without this object; adopt makes it this table,
    // taking the in-use file first (TableInUse). A table of another path is refused with
    // std::invalid_argument and this one stays as it was.
    void adopt(std::shared_ptr<TableFile> table);

    // The backups of this run, shared with other open tables of the program; each table
    // this object holds backs its file up through them. By default its own, keeping
    // AutomaticBackups::kDefaultKeep.
    void useBackups(std::shared_ptr<AutomaticBackups> backups);
    AutomaticBackups& backups() const { return *backups_; }

    // Puts back a backup of this table file, unlocked elsewhere (TableFile::unlock on its
    // path), whether this table is open or could not be (a damaged file): the file as it
    // is now is first kept as a backup itself, so that the restore can be undone, then
    // the backup's bytes replace the file atomically and the table is open as the
    // backup's, under its key and master password. Takes the in-use file first
    // (TableInUse). Throws BackupFailed when the file cannot be kept, PlainTableFile for a
    // plain table file of an earlier version (never copied in the clear), and as
    // TableFile::restoreBackup; on any failure nothing changed and this table is as it
    // was. Returns the path of the backup that keeps the file replaced ("" when there was
    // no file).
    std::string restore(const TableFile& backup);

    // Unlocked and not lost.
    bool isOpen() const { return table_ && !table_->lost(); }
    // A save failed and the file could not be read back: the table was wiped from memory
    // and must be unlocked again. True until then or until close().
    bool isLost() const { return table_ && table_->lost(); }

    // The unlocked table. Throws TableNotOpen when the encrypted file is not unlocked (or
    // its table was lost), and as the file is otherwise: TableFileMissing, PlainTableFile,
    // NotATableFile.
    std::shared_ptr<TableFile> table() const;

    // Forgets the unlocked table; the in-use file stays taken.
    void close();
    // Forgets the table and lets go of the in-use file: another program may open the file.
    void release();

  private:
    // The unlock both ways share: the password checked against an open table, or the table
    // opened by open(path, password).
    void unlockWith(std::string_view password,
                    const std::function<std::shared_ptr<TableFile>(const std::string&,
                                                                   std::string_view)>& open);

    std::string path_;
    std::unique_ptr<InUseFile> inUse_;
    std::shared_ptr<TableFile> table_;
    std::shared_ptr<AutomaticBackups> backups_;
};
