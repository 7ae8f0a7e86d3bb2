/*
 * Picks a fixed Japanese sentence for the errno values listed and wraps strerror's text for the
 * rest; it keeps no state of its own and takes the number as an argument, so later calls that
 * change errno do not matter.
 */
#include "files/SystemReason.h"

#include <cerrno>
#include <cstring>

std::string systemReason(int error) {
    switch (error) {
        case ENOSPC:
            return "ディスクの空きが足りません";
        case EDQUOT:
            return "ディスクの使用量の上限を超えます";
        case EFBIG:
            return "ファイルの大きさの上限を超えます";
        case EACCES:
        case EPERM:
            return "アクセスする権限がありません";
        case EROFS:
            return "読み取り専用の場所です";
        case EISDIR:
            return "同じ名前のフォルダーがあります";
        case ENOENT:
            return "ファイルまたはフォルダーがありません";
        case ENOTDIR:
            return "途中の名前がフォルダーではありません";
        case EIO:
            return "入出力エラーが起きました";
        case ENOMEM:
            return "メモリが足りません";
        // Opening with O_NOFOLLOW reports a link at the end of the path as ELOOP, hence a text
        // about a link, not a loop.
        case ELOOP:
            return "シンボリックリンクです";
        default:
            return "ファイル操作に失敗しました (" + std::string(std::strerror(error)) + ")";
    }
}
