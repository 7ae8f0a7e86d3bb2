#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// A conflict copy could not be looked for or moved; the message, in Japanese, names the
// file or folder and the reason. A copy that was to be moved stays where it was.
class ConflictCopyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The copies of the table file that a sync tool makes beside it when both machines changed
// it (docs/sync-conflicts.md lists the names recognised). Each is a whole table file of its
// own, to be merged and then put away in the backups folder.
class ConflictCopies {
  public:
    // Whether candidateFileName is a sync tool's conflict copy of the table file named
    // tableFileName. Names only; nothing is read.
    static bool isConflictCopyOf(const std::string& tableFileName,
                                 const std::string& candidateFileName);

    // The conflict copies in the table file's folder, regular files only (a link is not
    // followed), sorted by name. Empty when the folder does not exist.
    static std::vector<std::string> find(const std::string& tablePath);

    // Moves the copy into the table's backups folder (made 0700 when missing) under its
    // own name, or with -2, -3, ... before the extension when that is taken, never
    // replacing a file there. Returns its new path. The copy must be a conflict copy
    // beside the table; on any failure it stays where it was.
    static std::string moveToBackups(const std::string& copyPath, const std::string& tablePath);
};
