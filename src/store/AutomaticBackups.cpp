/*
 * Makes a backup ahead of a save when one is due and holds on to a failure until the program asks
 * for it. The time of the last backup belongs to the caller and is updated through the reference;
 * the count, the clock and the failure are shared by every call on one object.
 */
#include "store/AutomaticBackups.h"

#include <exception>
#include <utility>

#include "store/BackupFailed.h"
#include "store/TableBackups.h"

AutomaticBackups::AutomaticBackups(int keep, Clock clock) : keep_(keep), clock_(std::move(clock)) {}

std::chrono::system_clock::time_point AutomaticBackups::now() const {
    return clock_ ? clock_() : std::chrono::system_clock::now();
}

void AutomaticBackups::beforeSave(
    const std::string& tablePath, const FileHandle& onDisk,
    std::optional<std::chrono::system_clock::time_point>& lastMade) noexcept {
    if (keep_ <= 0) return;
    const auto when = now();
    // A backup made at 09:00 still covers a save at 08:59 the next day, but not one at 09:00.
    if (lastMade && when - *lastMade < kInterval) return;
    try {
        const TableBackups backups(tablePath);
        backups.add(onDisk, tablePath, when);
        // A failed attempt is tried again at the next save: the user may have made room.
        lastMade = when;
        // lastMade is already set, so a failure to prune is recorded without making the next save
        // back up again.
        backups.prune(keep_);
    } catch (const std::exception& e) {
        if (!problem_ && !told_) problem_ = e.what();
    }
}

std::string AutomaticBackups::keepNow(const std::string& tablePath,
                                      const FileHandle& onDisk) const {
    return TableBackups(tablePath).add(onDisk, tablePath, now());
}

std::optional<std::string> AutomaticBackups::takeProblem() {
    if (!problem_) return std::nullopt;
    told_ = true;
    return std::exchange(problem_, std::nullopt);
}
