/*
 * Copies a table file into a neighbouring folder under a name that carries the local time, and
 * later recognises, orders and removes copies by that name. add makes the folder, picks an unused
 * name and streams the bytes through AtomicFileWriter. list keeps the directory entries that parse
 * accepts and sorts them by the key it builds, and prune deletes from the tail of that list. Only
 * the folder and the stem are stored, so each call looks at the directory afresh.
 */
#include "store/TableBackups.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <utility>

#include "container/FileHandle.h"
#include "container/TableFileError.h"
#include "files/AtomicFileWriter.h"
#include "files/SystemReason.h"
#include "store/BackupFailed.h"

namespace {

constexpr const char* kFolderName = "backups";
constexpr const char* kExtension = ".db";
// Read and written a piece at a time, so that no whole copy is held.
constexpr std::size_t kPiece = 256 * 1024;

bool allDigits(const std::string& text, std::size_t from, std::size_t count) {
    if (from + count > text.size()) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The range must have passed allDigits, since stoi throws on text without a number. Callers pass
// at most 6 digits, which fit an int.
int number(const std::string& text, std::size_t from, std::size_t count) {
    return std::stoi(text.substr(from, count));
}

// Yields 15 characters of fixed width, such as 20300102-030405, so comparing two stamps as text
// compares their clock times.
std::string localStamp(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return stamp;
}

}  // namespace

// stem drops the last extension: data/Passwd.db gives the stem Passwd and the folder data/backups.
TableBackups::TableBackups(const std::string& tablePath)
    : folder_(folderOf(tablePath)), stem_(std::filesystem::path(tablePath).stem().string()) {}

std::string TableBackups::folderOf(const std::string& tablePath) {
    const std::filesystem::path beside = std::filesystem::path(tablePath).parent_path();
    return (beside / kFolderName).string();
}

// name = stem-YYYYMMDD-HHMMSS[-N].db; order sorts oldest first.
bool TableBackups::parse(const std::string& name, Entry& entry, std::string& order) const {
    const std::string ext = kExtension;
    // The 15 is 8 date digits, a dash and 6 time digits. With the stem Passwd the shortest name
    // has 6 + 1 + 15 + 3 = 25 characters, and this test keeps the fixed positions read below
    // inside the string.
    if (name.size() < stem_.size() + 1 + 15 + ext.size()) return false;
    if (name.compare(0, stem_.size(), stem_) != 0 || name[stem_.size()] != '-') return false;
    if (name.compare(name.size() - ext.size(), ext.size(), ext) != 0) return false;
    const std::size_t at = stem_.size() + 1;
    if (!allDigits(name, at, 8) || name[at + 8] != '-' || !allDigits(name, at + 9, 6)) return false;
    const std::size_t rest = at + 15;
    const std::size_t restSize = name.size() - ext.size() - rest;
    // A name without a suffix counts as the first of its second and so sorts before -2.
    int suffix = 1;
    if (restSize > 0) {
        // "-N", N from 2, no leading zero, at most 6 digits.
        if (name[rest] != '-' || restSize < 2 || restSize > 7 || name[rest + 1] == '0' ||
            !allDigits(name, rest + 1, restSize - 1))
            return false;
        suffix = number(name, rest + 1, restSize - 1);
        if (suffix < 2) return false;
    }
    std::tm local{};
    local.tm_year = number(name, at, 4) - 1900;
    local.tm_mon = number(name, at + 4, 2) - 1;
    local.tm_mday = number(name, at + 6, 2);
    local.tm_hour = number(name, at + 9, 2);
    local.tm_min = number(name, at + 11, 2);
    local.tm_sec = number(name, at + 13, 2);
    // A negative value lets mktime work out whether daylight saving time applied.
    local.tm_isdst = -1;
    // Second 60 is let through because tm_sec allows for a leap second.
    if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_mday > 31 ||
        local.tm_hour > 23 || local.tm_min > 59 || local.tm_sec > 60)
        return false;
    entry.made = std::mktime(&local);
    const std::string digits = std::to_string(suffix);
    // Padding to 7 digits makes text order follow number order: 9 becomes 0000009 and 10 becomes
    // 0000010, where the bare text 10 would sort before 9.
    order = name.substr(at, 15) + std::string(7 - digits.size(), '0') + digits;
    return true;
}

std::vector<TableBackups::Entry> TableBackups::list() const {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder_.c_str()), ::closedir);
    if (!dir) {
        // No folder simply means that no backup has been made yet.
        if (errno == ENOENT) return {};
        if (errno == ENOTDIR) throw BackupFailed(folder_, "フォルダーではありません");
        throw BackupFailed(folder_, systemReason(errno));
    }
    std::vector<std::pair<std::string, Entry>> found;
    errno = 0;
    while (const dirent* item = ::readdir(dir.get())) {
        Entry entry;
        std::string order;
        if (!parse(item->d_name, entry, order)) continue;
        entry.name = item->d_name;
        entry.path = (std::filesystem::path(folder_) / entry.name).string();
        struct stat st {};
        // A link or folder of that name is no backup.
        if (::lstat(entry.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        entry.size = static_cast<std::uint64_t>(st.st_size);
        found.emplace_back(std::move(order), std::move(entry));
    }
    // The key is the stamp followed by the padded suffix, so descending order puts the newest
    // first, also among copies of the same second.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Entry> entries;
    entries.reserve(found.size());
    for (auto& [order, entry] : found) entries.push_back(std::move(entry));
    return entries;
}

void TableBackups::makeFolder() const {
    if (::mkdir(folder_.c_str(), S_IRWXU) == 0) {
        // Exactly the owner's, whatever the umask.
        if (::chmod(folder_.c_str(), S_IRWXU) != 0)
            throw BackupFailed(folder_, systemReason(errno));
        return;
    }
    // Saved at once because the stat call below may overwrite errno.
    const int error = errno;
    struct stat st {};
    // stat follows links, so a link to a folder is accepted. The mode of a folder that already
    // exists is left as it is.
    if (error == EEXIST && ::stat(folder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    if (error == EEXIST)
        throw BackupFailed(folder_, "同じ名前のファイルがあり、フォルダーを作れません");
    throw BackupFailed(folder_, systemReason(error));
}

std::string TableBackups::freeName(std::chrono::system_clock::time_point when) const {
    const std::string base = stem_ + "-" + localStamp(when);
    for (int n = 1;; ++n) {
        std::string name = base;
        if (n > 1) {
            name += '-';
            name += std::to_string(n);
        }
        name += kExtension;
        const std::string path = (std::filesystem::path(folder_) / name).string();
        struct stat st {};
        // lstat does not follow links, so even a dangling link makes a name count as taken. Only
        // ENOENT proves the name free; with another error the loop could not tell and gives up.
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return path;
            throw BackupFailed(folder_, systemReason(errno));
        }
    }
}

std::string TableBackups::add(const FileHandle& source, const std::string& sourcePath,
                              std::chrono::system_clock::time_point when) const {
    makeFolder();
    const std::string path = freeName(when);
    try {
        // The length is taken once, so bytes appended while the copy runs are not included.
        const std::uint64_t size = source.size(sourcePath);
        AtomicFileWriter(path, S_IRUSR | S_IWUSR)
            .replaceKeepingOpen([&](const AtomicFileWriter::Sink& sink) {
                std::vector<unsigned char> piece(kPiece);
                for (std::uint64_t offset = 0; offset < size;) {
                    const std::size_t got =
                        source.readAt(sourcePath, offset, piece.data(), piece.size());
                    if (got == 0) break;
                    sink(piece.data(), got);
                    // Advances by what was really read, which may be less than a full piece.
                    offset += got;
                }
            });
    } catch (const FileWriteError& e) {
        // Both error types are turned into BackupFailed with the folder's name, so a caller
        // handles one kind of failure.
        throw BackupFailed(folder_, e.reason());
    } catch (const TableFileError& e) {
        throw BackupFailed(folder_, e.what());
    }
    return path;
}

void TableBackups::prune(int keep) const {
    const std::vector<Entry> entries = list();
    // With 5 backups and keep 3, indexes 3 and 4 go, the two oldest. A negative keep counts as 0
    // and removes them all. A file that has already vanished is no error, while another failure
    // stops the loop and leaves the remaining older files in place.
    for (std::size_t i = static_cast<std::size_t>(std::max(keep, 0)); i < entries.size(); ++i)
        if (::unlink(entries[i].path.c_str()) != 0 && errno != ENOENT)
            throw BackupFailed(folder_, systemReason(errno));
}
