/*
 * Builds the Japanese message of each table file error from the path, a fixed text and, for some,
 * a reason given by the thrower. The finished string goes to the TableFileError base, and what()
 * returns it.
 */
#include "container/TableFileError.h"

namespace {
std::string tableFile(const std::string& path) {
    return "テーブルファイル " + path;
}
}  // namespace

TableFileMissing::TableFileMissing(const std::string& path)
    : TableFileError(tableFile(path) + " がありません") {}
PlainTableFile::PlainTableFile(const std::string& path)
    : TableFileError(tableFile(path) + " は以前の版の暗号化されていない形式です") {}
// Leaves out the tableFile opening, because the shared text itself says that the path is not a
// table file.
NotATableFile::NotATableFile(const std::string& path)
    : TableFileError(path + " は" + dbtext::kNotATableFile) {}
DamagedTableFile::DamagedTableFile(const std::string& path)
    : TableFileError(tableFile(path) + " は" + dbtext::kDamagedTableFile) {}
// Joined with の, not は, because the shared text begins with the master password as its subject.
WrongPassword::WrongPassword(const std::string& path)
    : TableFileError(tableFile(path) + " の" + dbtext::kWrongPassword) {}
TableKeyChanged::TableKeyChanged(const std::string& path)
    : TableFileError(tableFile(path) +
                     " は他の端末で別のマスターパスワードに変更されています。変更を取り込むには"
                     "そのマスターパスワードが必要です") {}
ChangedFileRefused::ChangedFileRefused(const std::string& path, const std::string& reason)
    : TableFileError(tableFile(path) +
                     " は他で変更されましたが、取り込めません。上書きせずに中止しました (" +
                     reason + ")") {}
UnsupportedTableFile::UnsupportedTableFile(const std::string& path)
    : TableFileError(tableFile(path) + " はこの版では開けない新しい形式です") {}
TableNotOpen::TableNotOpen(const std::string& path)
    : TableFileError(tableFile(path) + " はマスターパスワードで開かれていません") {}
TableFileReadOnly::TableFileReadOnly(const std::string& path)
    : TableFileError(tableFile(path) + " は読み取り専用のため、変更を保存できません") {}
TableFileUnreadable::TableFileUnreadable(const std::string& path, const std::string& reason)
    : TableFileError(tableFile(path) + " を読み込めません (" + reason + ")") {}
TableFileSaveFailed::TableFileSaveFailed(const std::string& path, const std::string& reason)
    : TableFileError(tableFile(path) + " を保存できません (" + reason + ")") {}
