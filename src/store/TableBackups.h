#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class FileHandle;

// The backups of one table file: sealed copies, never decrypted, in the folder "backups"
// beside it, named after the table and the local time they were made:
// Passwd-YYYYMMDD-HHMMSS.db, or Passwd-YYYYMMDD-HHMMSS-N.db (N from 2) when that second
// has one already. Only names of that pattern count as backups; anything else in the
// folder is neither listed nor removed. Every failure is a BackupFailed naming the folder.
class TableBackups {
  public:
    struct Entry {
        std::string path;
        std::string name;
        // When it was made, from its name.
        std::time_t made = 0;
        std::uint64_t size = 0;
    };

    explicit TableBackups(const std::string& tablePath);

    // The folder beside the table file.
    static std::string folderOf(const std::string& tablePath);
    const std::string& folder() const { return folder_; }

    // Newest first. Empty when the folder does not exist yet.
    std::vector<Entry> list() const;
    // Copies the bytes of the file open at source (named sourcePath) into a new backup
    // named for when, through the atomic writer (mode 0600), making the folder (0700)
    // first. Never replaces an existing backup. Returns the new backup's path.
    std::string add(const FileHandle& source, const std::string& sourcePath,
                    std::chrono::system_clock::time_point when) const;
    // Removes the oldest backups beyond the newest keep.
    void prune(int keep) const;
    // Makes the folder (0700) when it is missing.
    void makeFolder() const;

  private:
    std::string freeName(std::chrono::system_clock::time_point when) const;
    bool parse(const std::string& name, Entry& entry, std::string& order) const;

    std::string folder_;
    // The table file's name without ".db": the start of every backup's name.
    std::string stem_;
};
