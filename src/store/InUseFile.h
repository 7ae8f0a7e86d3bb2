#pragma once

#include <memory>
#include <stdexcept>
#include <string>

// Another program has the table file open; each would save its own table over the other's.
class TableInUse : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The in-use file of a table file: while a program holds it, no other program on this
// machine opens the table. It is held by a lock of the kernel on the open file, so it ends
// with the program however the program ends; a file left behind by a crash is taken over.
//
// It lives in the user's runtime folder ($XDG_RUNTIME_DIR/vantry, else
// /run/user/<uid>/vantry), named after the table's canonical path, so that two spellings
// of one path are one lock and a sync tool never carries it to another machine, where a
// kernel lock means nothing. Without a usable runtime folder it is Passwd.db.lock beside
// the table, as earlier versions kept it; such a file held by a running program (an
// earlier version, or this one without a runtime folder) keeps this one away too. A
// runtime folder is one user's: another user's program (who would also need to read the
// 0600 table file) is not kept away by it.
class InUseFile {
  public:
    // Takes the in-use file of the table file at tablePath. Throws TableInUse
    // "テーブルファイル %s は別のプログラムで使用中です" when a running program holds it,
    // with the reason added when the file cannot be made. Beside the table, in a folder
    // this program cannot write, where it can only read the table, it holds an in-use file
    // found there, or none, and leaves the folder as it is.
    static std::unique_ptr<InUseFile> take(const std::string& tablePath);

    // Lets go and removes the file.
    ~InUseFile();
    InUseFile(const InUseFile&) = delete;
    InUseFile& operator=(const InUseFile&) = delete;

    // Where take puts the in-use file of tablePath, from the environment, the owner and
    // mode of the runtime folder and the table's canonical path.
    static std::string pathOf(const std::string& tablePath);
    // Where earlier versions put it, and this one without a runtime folder.
    static std::string besideTable(const std::string& tablePath);

  private:
    InUseFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

    static std::unique_ptr<InUseFile> lock(const std::string& path, const std::string& table,
                                           const std::string& inUse, bool besideTable);

    // Empty when this program did not make the file, which then stays.
    std::string path_;
    // -1 when nothing is held.
    int fd_;
};
