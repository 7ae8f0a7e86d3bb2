#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class FileHandle;

// When the table file is backed up, and what became of a backup that failed, for one run
// of a program. Each unlocked table makes a backup of its file as it is on disk before
// its first save and again before a save a day after the last one it made; the newest
// keep() are kept. A backup that fails stops no save: the failure is recorded and handed
// out once a run (takeProblem), for the program to tell the user after the command.
class AutomaticBackups {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    static constexpr int kDefaultKeep = 10;
    static constexpr std::chrono::hours kInterval{24};

    // No clock: the system's.
    explicit AutomaticBackups(int keep = kDefaultKeep, Clock clock = {});

    // 0 turns backups off: none is made and none removed.
    void setKeep(int keep) { keep_ = keep; }
    int keep() const { return keep_; }
    std::chrono::system_clock::time_point now() const;

    // Before a table (which made its last backup at lastMade, if it made one) saves the
    // file open at onDisk: backs that file up when one is due and removes the oldest
    // beyond keep(). Throws nothing.
    void beforeSave(const std::string& tablePath, const FileHandle& onDisk,
                    std::optional<std::chrono::system_clock::time_point>& lastMade) noexcept;
    // A backup made now whatever the schedule and the count, none removed: what a restore
    // keeps of the file it replaces. Throws BackupFailed.
    std::string keepNow(const std::string& tablePath, const FileHandle& onDisk) const;

    // The message of the first failure not yet handed out; nothing once one was.
    std::optional<std::string> takeProblem();

  private:
    int keep_;
    Clock clock_;
    std::optional<std::string> problem_;
    bool told_ = false;
};
