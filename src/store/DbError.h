#pragma once

#include <stdexcept>
#include <string>

// Errors of the account store. Their text is shown to the user as it stands.
class DatabaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Why a table file cannot be opened or saved. Each message names the file.
class TableFileMissing : public DatabaseError {
  public:
    explicit TableFileMissing(const std::string& path);
};
// A plain SQLite table as earlier versions wrote it; it can be converted.
class PlainTableFile : public DatabaseError {
  public:
    explicit PlainTableFile(const std::string& path);
};
class NotATableFile : public DatabaseError {
  public:
    explicit NotATableFile(const std::string& path);
};
class DamagedTableFile : public DatabaseError {
  public:
    explicit DamagedTableFile(const std::string& path);
};
class WrongPassword : public DatabaseError {
  public:
    explicit WrongPassword(const std::string& path);
};
// Written by a later version in a layout this one does not know.
class UnsupportedTableFile : public DatabaseError {
  public:
    explicit UnsupportedTableFile(const std::string& path);
};
// An encrypted table file that has not been unlocked with its master password.
class TableNotOpen : public DatabaseError {
  public:
    explicit TableNotOpen(const std::string& path);
};
class TableFileReadOnly : public DatabaseError {
  public:
    explicit TableFileReadOnly(const std::string& path);
};
// The file could not be read, for a reason of the file system.
class TableFileUnreadable : public DatabaseError {
  public:
    TableFileUnreadable(const std::string& path, const std::string& reason);
};
class TableFileSaveFailed : public DatabaseError {
  public:
    TableFileSaveFailed(const std::string& path, const std::string& reason);
};

namespace dbtext {
inline constexpr const char* kClosedDataset = "ﾃﾞｰﾀｾｯﾄは閉じているため, この操作は実行できません";
inline constexpr const char* kNotEditing = "ﾃﾞｰﾀｾｯﾄが編集または挿入ﾓｰﾄﾞではありません";
inline constexpr const char* kEmptyDataset = "ﾃﾞｰﾀｾｯﾄが空のため, この操作は実行できません";
inline constexpr const char* kOpenDataset = "ﾃﾞｰﾀｾｯﾄが開いているため, この操作は実行できません";
inline constexpr const char* kNotCached = "ｷｬｯｼｭ更新ﾓｰﾄﾞではないため, この操作は実行できません";
inline constexpr const char* kNoTable = "テーブルファイルが指定されていません";
inline constexpr const char* kNoUpdateObject = "更新用のSQLが設定されていません";
inline constexpr const char* kDuplicateName =
    "キー違反です: 同じソフトウェア名がすでに登録されています";
inline constexpr const char* kRowNotFound =
    "更新するレコードが見つかりません (他で変更または削除されています)";
inline constexpr const char* kRowNotUnique =
    "更新するレコードが特定できません (同じソフトウェア名が複数あります)";
inline constexpr const char* kUnknownField = "フィールド '%s' が見つかりません";

inline constexpr const char* kNotATableFile = "テーブルファイルではありません";
inline constexpr const char* kDamagedTableFile = "壊れているか、改ざんされています";
inline constexpr const char* kWrongPassword = "マスターパスワードが違います";

// "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (n)"
std::string listIndexOutOfRange(int index);
std::string format(const char* pattern, const std::string& arg);
// An error of the database engine for the user: what went wrong with the table file, in
// Japanese and naming it, the engine's own text in parentheses.
std::string engineMessage(const std::string& path, int code, const std::string& engineText);
}  // namespace dbtext
