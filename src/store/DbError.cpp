/*
 * Puts together the error texts that need a value filled in: an index, a name, or the table file's
 * path with the engine's result code and message.
 */
#include "store/DbError.h"

#include <sqlite3.h>

namespace dbtext {

std::string listIndexOutOfRange(int index) {
    return "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (" + std::to_string(index) + ")";
}

// Replaces the first %s only, and a pattern without one comes back unchanged. A % inside arg has
// no effect, as arg is inserted as plain text.
std::string format(const char* pattern, const std::string& arg) {
    std::string text = pattern;
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, arg);
    return text;
}

std::string engineMessage(const std::string& path, int code, const std::string& engineText) {
    // Each text carries on the sentence begun by the path, so it has to start with a particle.
    const char* what;
    // The low byte of an SQLite result is its primary code: the extended SQLITE_IOERR_READ, 266,
    // becomes 10, SQLITE_IOERR.
    switch (code & 0xff) {
        case SQLITE_READONLY:
            what = "は読み取り専用のため書き込めません";
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            what = "は使用中です";
            break;
        // Every table is held in memory: a full one has reached the memory it may use.
        case SQLITE_FULL:
        case SQLITE_NOMEM:
            what = "を扱うメモリが足りません";
            break;
        case SQLITE_CORRUPT:
            what = "は壊れています";
            break;
        case SQLITE_NOTADB:
            what = "はテーブルファイルではありません";
            break;
        case SQLITE_CONSTRAINT:
            what = "に保存できない値です";
            break;
        case SQLITE_TOOBIG:
            what = "に保存するには値が大きすぎます";
            break;
        case SQLITE_CANTOPEN:
            what = "を開けません";
            break;
        case SQLITE_IOERR:
            what = "の読み書きに失敗しました";
            break;
        case SQLITE_ERROR:
            what = "の形式が違うか、問い合わせが正しくありません";
            break;
        default:
            what = "の処理に失敗しました";
            break;
    }
    return "テーブルファイル " + path + " " + what + " (" + engineText + ")";
}

}  // namespace dbtext
