#pragma once

#include <stdexcept>
#include <string>

// Why a table file cannot be opened, unlocked or saved: the errors of the container, one
// small family in one place. Each message names the file and is shown to the user as it
// stands. They are no DatabaseError (the container knows nothing of the store above it):
// code that shows any error catches std::exception.
class TableFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TableFileMissing : public TableFileError {
  public:
    explicit TableFileMissing(const std::string& path);
};
// A plain SQLite table as earlier versions wrote it; it can be converted.
class PlainTableFile : public TableFileError {
  public:
    explicit PlainTableFile(const std::string& path);
};
class NotATableFile : public TableFileError {
  public:
    explicit NotATableFile(const std::string& path);
};
class DamagedTableFile : public TableFileError {
  public:
    explicit DamagedTableFile(const std::string& path);
};
class WrongPassword : public TableFileError {
  public:
    explicit WrongPassword(const std::string& path);
};
// Written by a later version in a layout this one does not know.
class UnsupportedTableFile : public TableFileError {
  public:
    explicit UnsupportedTableFile(const std::string& path);
};
// An encrypted table file that has not been unlocked with its master password.
class TableNotOpen : public TableFileError {
  public:
    explicit TableNotOpen(const std::string& path);
};
class TableFileReadOnly : public TableFileError {
  public:
    explicit TableFileReadOnly(const std::string& path);
};
// The file could not be read, for a reason of the file system.
class TableFileUnreadable : public TableFileError {
  public:
    TableFileUnreadable(const std::string& path, const std::string& reason);
};
// The file on disk was saved elsewhere under another master password: its changes can
// only be merged with that password.
class TableKeyChanged : public TableFileError {
  public:
    explicit TableKeyChanged(const std::string& path);
};
// The file on disk changed elsewhere and cannot be merged (damaged, cut short by a sync in
// progress, foreign, of a newer version): nothing was saved over it.
class ChangedFileRefused : public TableFileError {
  public:
    ChangedFileRefused(const std::string& path, const std::string& reason);
};
class TableFileSaveFailed : public TableFileError {
  public:
    TableFileSaveFailed(const std::string& path, const std::string& reason);
};

// The parts of these messages that the windows also show on their own.
namespace dbtext {
inline constexpr const char* kNotATableFile = "テーブルファイルではありません";
inline constexpr const char* kDamagedTableFile = "壊れているか、改ざんされています";
inline constexpr const char* kWrongPassword = "マスターパスワードが違います";
}  // namespace dbtext
