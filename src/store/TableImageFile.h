#pragma once

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "container/ContainerKey.h"
#include "container/FileHandle.h"
#include "container/KdfParams.h"

class AutomaticBackups;
class PagedImage;
class SealedPageReader;

// The image of a table in its sealed file on disk: decrypted straight into memory the
// engine takes over, saved a chunk at a time, atomically, always in the current format
// version, and read back from the file last saved. The file last read or saved is held
// open, so that a failed save finds its bytes even when the path no longer leads to them.
class TableImageFile {
  public:
    // An image in memory the engine may take over (sqlite3_malloc), size bytes long.
    struct Image {
        unsigned char* bytes = nullptr;
        sqlite3_int64 size = 0;
    };

    // A file that exists only once saved, sealed under key.
    TableImageFile(std::string path, ContainerKey key);

    // Derives the key of the file at path from password and decrypts its image.
    // Throws, naming the file: TableFileMissing, PlainTableFile, NotATableFile,
    // DamagedTableFile, UnsupportedTableFile, WrongPassword, TableFileUnreadable.
    static TableImageFile unlock(const std::string& path, std::string_view password, Image& image);
    // The same in two steps: the key derived and the file held open, nothing decrypted
    // yet; then the whole image (readBack) or a reader of it in part (pages).
    static TableImageFile unlockKey(const std::string& path, std::string_view password);
    // A reader of the image of the file last read, under this file's key, on its own
    // descriptor; nullptr when the file's version is read only whole. Throws as unlock.
    std::shared_ptr<const SealedPageReader> pages() const;

    // Replaces the file at path by the sealed bytes of backup (an unlocked backup of it),
    // through the atomic writer, and decrypts the image of what it wrote under the
    // backup's key: no second key derivation. The bytes are checked before the file is
    // touched: DamagedTableFile naming the backup when they no longer open under its key,
    // TableFileSaveFailed naming path when the file cannot be written (then as before).
    static TableImageFile restore(const std::string& path, const TableImageFile& backup,
                                  Image& image);

    const std::string& path() const { return path_; }

    // From now on each save first has backups back up the file when one is due. A file
    // this object wrote first (created, converted or restored) counts as backed up when
    // backups are given: a new table has nothing to keep yet, a converted one must not
    // keep its plain file, a restored one is a backup's copy.
    void useBackups(std::shared_ptr<AutomaticBackups> backups);
    const ContainerKey& key() const { return *key_; }

    // Seals the connection's main database and replaces the file with it: the image in
    // memory, or the file's blocks with the changes of a PagedImage in their place, which
    // then reads the new file. Throws TableFileSaveFailed naming the file and the reason;
    // the file is then as before.
    void save(sqlite3* db);
    // Saves under a new key (a new password, salt or cost) and keeps it; on failure the
    // file and the key stay as they were.
    void saveUnderNewKey(sqlite3* db, ContainerKey key);
    // The image of the file last read or saved. Throws DamagedTableFile when it no
    // longer fits the key, TableFileUnreadable when it cannot be read.
    Image readBack() const;

    // Whether the file at path is no longer the one last read or saved here: replaced by a
    // sync tool or another machine's save (a new file whose header differs; every save
    // draws a new stream header). A file gone counts as unchanged: the next save makes it.
    bool changedOnDisk() const;

    // Another copy of the table: the file at path now, or a conflict copy beside it.
    struct Copy {
        Image image;
        FileHandle onDisk;
        // Set when the copy was read under a key derived from a password given for it.
        std::optional<ContainerKey> key;
    };
    // Reads the copy at copyPath under this file's key, or the key given (keyOf). Throws
    // TableKeyChanged when the copy has another key and none was given, WrongPassword
    // when the key given does not fit, and as unlock for a file that is no table.
    Copy readCopy(const std::string& copyPath, std::optional<ContainerKey> key) const;
    // The key of the table file at path from its master password: the slow step, which
    // touches nothing but the file. Throws WrongPassword, and as unlock.
    static ContainerKey keyOf(const std::string& path, std::string_view password);

    // The copy read is what the file now holds: its changes are all in memory already.
    void adopt(FileHandle onDisk) { onDisk_ = std::move(onDisk); }

    // Time spent saving since the file was unlocked, failed saves included.
    std::chrono::nanoseconds timeSaving() const { return timeSaving_; }
    // How long deriving the key took at unlock (zero for a file created here).
    std::chrono::nanoseconds keyDerivationTime() const { return keyDerivation_; }

  private:
    void saveBlocks(PagedImage& image);

    std::string path_;
    std::optional<ContainerKey> key_;
    std::optional<FileHandle> onDisk_;
    std::chrono::nanoseconds timeSaving_{0};
    std::chrono::nanoseconds keyDerivation_{0};
    std::shared_ptr<AutomaticBackups> backups_;
    std::optional<std::chrono::system_clock::time_point> lastBackup_;
    // Read from disk by unlock, rather than written here first.
    bool unlocked_ = false;
};
