#pragma once

#include <stdexcept>
#include <string>

// Errors of the account store. Their text is shown to the user as it stands. The table
// file's own errors are those of container/TableFileError.h.
class DatabaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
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

// "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (n)"
std::string listIndexOutOfRange(int index);
std::string format(const char* pattern, const std::string& arg);
// An error of the database engine for the user: what went wrong with the table file, in
// Japanese and naming it, the engine's own text in parentheses.
std::string engineMessage(const std::string& path, int code, const std::string& engineText);
}  // namespace dbtext
