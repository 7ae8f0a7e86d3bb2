/*
 * Recognises conflict copies of a table file by name, lists them and moves one into the backups
 * folder. The name test cuts the table's stem off the front and its extension off the end, then
 * offers what is left, the mark, to one matcher per naming style. find() and moveToBackups() both
 * use that test, so they agree on what a copy is. A move tries one name after another until one is
 * free, and flushes both folders once it succeeds.
 */
#include "store/ConflictCopies.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "files/SystemReason.h"
#include "store/BackupFailed.h"
#include "store/TableBackups.h"

namespace {

// More than any folder of backups will hold of one copy's name.
constexpr int kMostNumbers = 10000;

bool startsWith(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && text.substr(0, start.size()) == start;
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Empty text is refused, so the empty parentheses in " ()" are not taken for a counter.
bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// Checks neither digits nor overflow: the callers pass two characters that allDigits has already
// accepted.
int number(std::string_view digits) {
    int value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    return value;
}

// YYYYMMDD, or YYYY-MM-DD with separators.
bool isDate(std::string_view text, bool separated) {
    const std::size_t size = separated ? 10 : 8;
    if (text.size() != size) return false;
    const std::string_view year = text.substr(0, 4);
    const std::string_view month = text.substr(separated ? 5 : 4, 2);
    const std::string_view day = text.substr(separated ? 8 : 6, 2);
    if (separated && (text[4] != '-' || text[7] != '-')) return false;
    if (!allDigits(year) || !allDigits(month) || !allDigits(day)) return false;
    // Checks ranges, not the calendar: day 31 passes in every month, while month 13 or day 0 does
    // not.
    return number(month) >= 1 && number(month) <= 12 && number(day) >= 1 && number(day) <= 31;
}

// HHMMSS.
bool isTime(std::string_view text) {
    // The length is tested first, since substr(4, 2) throws on a text of fewer than four
    // characters. 235959 passes, 240000 does not.
    return text.size() == 6 && allDigits(text) && number(text.substr(0, 2)) <= 23 &&
           number(text.substr(2, 2)) <= 59 && number(text.substr(4, 2)) <= 59;
}

// Syncthing's short device id: 7 characters of base32 (A-Z, 2-7). Any digit is taken
// too: a name a person wrote the same way is no less a copy.
bool isShortDeviceId(std::string_view text) {
    return text.size() == 7 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || isDigit(c);
           });
}

// Syncthing: ".sync-conflict-YYYYMMDD-HHMMSS-DEVICE".
bool isSyncthingMark(std::string_view mark) {
    constexpr std::string_view start = ".sync-conflict-";
    // The sum is date, dash, time, dash and device id. Because the length is exact, the offsets 8,
    // 9, 15 and 16 used on the rest are in range and nothing may follow the id.
    if (!startsWith(mark, start) || mark.size() != start.size() + 8 + 1 + 6 + 1 + 7) return false;
    const std::string_view rest = mark.substr(start.size());
    return isDate(rest.substr(0, 8), false) && rest[8] == '-' && isTime(rest.substr(9, 6)) &&
           rest[15] == '-' && isShortDeviceId(rest.substr(16));
}

// Earlier ownCloud clients: "_conflict-YYYYMMDD-HHMMSS".
bool isOwnCloudMark(std::string_view mark) {
    constexpr std::string_view start = "_conflict-";
    // The exact length refuses a name with anything after the time, and keeps the offsets below in
    // range.
    if (!startsWith(mark, start) || mark.size() != start.size() + 8 + 1 + 6) return false;
    const std::string_view rest = mark.substr(start.size());
    return isDate(rest.substr(0, 8), false) && rest[8] == '-' && isTime(rest.substr(9));
}

// Drops a counter " (N)" at the end, as Dropbox adds to a name already taken.
std::string_view withoutCounter(std::string_view text) {
    if (!endsWith(text, ")")) return text;
    const std::size_t open = text.rfind(" (");
    if (open == std::string_view::npos) return text;
    // In "x (12)" open is 1, so the digits are the 6 - 1 - 3 = 2 characters from position 3 and
    // "x" is returned. Parentheses holding anything but digits, such as a phrase and a date, are
    // left in place.
    return allDigits(text.substr(open + 2, text.size() - open - 3)) ? text.substr(0, open) : text;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // The sizes must match first, because this form of std::equal reads b for as long as a lasts.
    // Bytes outside A to Z, those of UTF-8 names included, are compared as they are.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// What stands before the date: "conflicted copy", "Taro's conflicted copy", and the
// Japanese forms "Taro のコンフリクトしたコピー", "競合コピー", "Taro の競合コピー".
bool isConflictPhrase(std::string_view phrase) {
    constexpr std::string_view english = "conflicted copy";
    if (equalsIgnoringAsciiCase(phrase, english)) return true;
    // Anything before the English phrase must be an owner with a possessive. "old conflicted copy"
    // is refused, and so is "'s conflicted copy", which has no owner.
    if (phrase.size() > english.size() &&
        equalsIgnoringAsciiCase(phrase.substr(phrase.size() - english.size()), english)) {
        const std::string_view owner = phrase.substr(0, phrase.size() - english.size());
        for (const std::string_view possessive : {"'s ", "\u2019s "})
            if (endsWith(owner, possessive) && owner.size() > possessive.size()) return true;
        return false;
    }
    if (phrase == "競合コピー") return true;
    for (const std::string_view japanese : {"のコンフリクトしたコピー", "の競合コピー"}) {
        if (!endsWith(phrase, japanese)) continue;
        std::string_view owner = phrase.substr(0, phrase.size() - japanese.size());
        // The owner may be joined to the phrase with or without a space. A lone space does not
        // count as an owner.
        if (endsWith(owner, " ")) owner.remove_suffix(1);
        return !owner.empty();
    }
    return false;
}

// Dropbox and the Nextcloud and ownCloud desktop clients:
// " (PHRASE YYYY-MM-DD)", " (PHRASE YYYY-MM-DD HHMMSS)", with a counter " (N)" inside the
// parentheses or after them.
bool isBracketedMark(std::string_view mark) {
    // A counter after the parentheses goes first. A mark that is nothing but " (2)" becomes empty
    // here and is refused by the next test, so an ordinary numbered duplicate is not a conflict
    // copy.
    mark = withoutCounter(mark);
    if (!startsWith(mark, " (") || !endsWith(mark, ")")) return false;
    // The 3 characters left out are the leading space and the two parentheses. A counter inside
    // them is dropped here.
    const std::string_view inner = withoutCounter(mark.substr(2, mark.size() - 3));
    std::size_t dated = inner.size();
    // dated is the length up to the end of the date. A time takes 7 characters with its space:
    // "conflicted copy YYYY-MM-DD HHMMSS" has 33, which leaves 26.
    if (dated >= 7 && inner[dated - 7] == ' ' && isTime(inner.substr(dated - 6))) dated -= 7;
    // 12 is the least that can hold one character of phrase, a space and the 10 of the date. With
    // dated at 26, the phrase is the first 15 characters.
    if (dated < 12 || !isDate(inner.substr(dated - 10, 10), true) || inner[dated - 11] != ' ')
        return false;
    return isConflictPhrase(inner.substr(0, dated - 11));
}

// A bare file name has an empty parent path, which cannot be opened as a folder, so the current
// folder stands in for it.
std::filesystem::path folderOf(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Being [[noreturn]], it lets moveToBackups() end with this call and return no value there.
[[noreturn]] void cannotMove(const std::string& copyPath, const std::string& folder,
                             const std::string& reason) {
    throw ConflictCopyError("競合コピー " + copyPath + " をバックアップフォルダー " + folder +
                            " に移せません: " + reason);
}

// The rename and link fail with EEXIST rather than replace what is at target. False when
// target is taken.
bool moveWithoutReplacing(const std::string& from, const std::string& target, int& error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    error = errno;
    // EINVAL and ENOSYS are what an unsupported flag or call gives. Other errors, EEXIST among
    // them, end the attempt and reach the caller through error.
    if (error != EINVAL && error != ENOSYS) return false;
    // A file system without a rename that refuses to replace: a second name, then the
    // first removed.
    if (::link(from.c_str(), target.c_str()) != 0) {
        error = errno;
        return false;
    }
    if (::unlink(from.c_str()) != 0) {
        // errno is saved before the second unlink can overwrite it. Removing the new name leaves
        // the file under its old one.
        error = errno;
        ::unlink(target.c_str());
        return false;
    }
    return true;
}

// Asks for the folder's entries to be written to disk, so that a move outlasts a power cut.
// Failure is ignored, because the move has already been made by then.
void flushFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool ConflictCopies::isConflictCopyOf(const std::string& tableFileName,
                                      const std::string& candidateFileName) {
    const std::filesystem::path table = std::filesystem::path(tableFileName).filename();
    const std::string stem = table.stem().string();
    const std::string extension = table.extension().string();
    const std::string_view candidate = candidateFileName;
    // Being longer than stem and extension together leaves at least one character for the mark and
    // keeps the two ends from overlapping. It also means the table's own name is not a copy of
    // itself.
    if (stem.empty() || candidate.size() <= stem.size() + extension.size()) return false;
    if (!startsWith(candidate, stem) || !endsWith(candidate, extension)) return false;
    // For the table "a.db" and the candidate "a (2).db" the mark is " (2)", which no matcher
    // accepts.
    const std::string_view mark =
        candidate.substr(stem.size(), candidate.size() - stem.size() - extension.size());
    return isSyncthingMark(mark) || isOwnCloudMark(mark) || isBracketedMark(mark);
}

std::vector<std::string> ConflictCopies::find(const std::string& tablePath) {
    const std::filesystem::path table(tablePath);
    const std::filesystem::path folder = folderOf(table);
    const std::string tableName = table.filename().string();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        throw ConflictCopyError("フォルダー " + folder.string() +
                                " の競合コピーを探せません: " + systemReason(errno));
    }
    std::vector<std::string> found;
    while (const dirent* item = ::readdir(dir.get())) {
        if (!isConflictCopyOf(tableName, item->d_name)) continue;
        // Uses parent_path() and not folder, so a table given as a bare name yields bare names
        // without "./" in front.
        const std::string path = (table.parent_path() / item->d_name).string();
        struct stat st {};
        // An entry that has vanished since it was read, or cannot be examined, is left out without
        // an error.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.push_back(path);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string ConflictCopies::moveToBackups(const std::string& copyPath,
                                          const std::string& tablePath) {
    const TableBackups backups(tablePath);
    const std::filesystem::path copy(copyPath);
    const std::filesystem::path table(tablePath);
    std::error_code error;
    // Two spellings of the same folder count as equal. With an error code passed in, equivalent()
    // returns false when it fails, so a folder that cannot be examined is refused too.
    if (!isConflictCopyOf(table.filename().string(), copy.filename().string()) ||
        !std::filesystem::equivalent(folderOf(copy), folderOf(table), error))
        cannotMove(copyPath, backups.folder(),
                   "テーブルファイル " + tablePath + " の競合コピーではありません");
    struct stat st {};
    if (::lstat(copyPath.c_str(), &st) != 0)
        cannotMove(copyPath, backups.folder(), systemReason(errno));
    if (!S_ISREG(st.st_mode)) cannotMove(copyPath, backups.folder(), "ファイルではありません");
    try {
        backups.makeFolder();
    } catch (const BackupFailed& e) {
        // Only the reason is passed on: the full message of BackupFailed names the folder, which
        // cannotMove() adds itself.
        cannotMove(copyPath, backups.folder(), e.reason());
    }

    const std::string stem = copy.stem().string();
    const std::string extension = copy.extension().string();
    // Number 1 is the name unchanged, so "a (x).db" is followed by "a (x)-2.db". The move itself
    // finds out whether a name is free, which leaves no gap between a test and the move for
    // another process to take it.
    for (int n = 1; n <= kMostNumbers; ++n) {
        const std::string name =
            n == 1 ? copy.filename().string() : stem + "-" + std::to_string(n) + extension;
        const std::string target = (std::filesystem::path(backups.folder()) / name).string();
        int failure = 0;
        if (moveWithoutReplacing(copyPath, target, failure)) {
            // Both folders are flushed because one gained an entry and the other lost one.
            flushFolder(backups.folder());
            flushFolder(folderOf(copy));
            return target;
        }
        // Only a taken name is worth another number; other failures would not be cured by a new
        // name.
        if (failure != EEXIST) cannotMove(copyPath, backups.folder(), systemReason(failure));
    }
    cannotMove(copyPath, backups.folder(), "空いている名前がありません");
}
