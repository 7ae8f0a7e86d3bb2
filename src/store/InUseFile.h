#pragma once

#include <memory>
#include <stdexcept>
#include <string>

// Another program has the table file open; each would save its own table over the other's.
class TableInUse : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The in-use file beside a table file: while a program holds it, no other program opens
// the table. It is held by a lock of the kernel on the open file, so it ends with the
// program however the program ends; a file left behind, by a crash or carried over from
// another machine, is taken over. Programs of earlier versions lock the same file the same
// way.
class InUseFile {
  public:
    // Takes the in-use file of the table file at tablePath. Throws TableInUse
    // "テーブルファイル %s は別のプログラムで使用中です" when a running program holds it,
    // with the reason added when the file cannot be made. In a folder this program cannot
    // write, where it can only read the table, it holds an in-use file found there, or
    // none, and leaves the folder as it is.
    static std::unique_ptr<InUseFile> take(const std::string& tablePath);

    // Lets go and removes the file.
    ~InUseFile();
    InUseFile(const InUseFile&) = delete;
    InUseFile& operator=(const InUseFile&) = delete;

    static std::string pathOf(const std::string& tablePath);

  private:
    InUseFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

    // Empty when this program did not make the file, which then stays.
    std::string path_;
    // -1 when nothing is held.
    int fd_;
};
