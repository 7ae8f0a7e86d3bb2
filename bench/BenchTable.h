#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/JapaneseOrder.h"
#include "store/OpenTable.h"
#include "store/TableFile.h"

namespace bench {

using Row = std::array<std::string, 6>;

// Adds count rows made by makeRow(first + i) to file in one saved transaction.
inline void insertRows(TableFile& file, int first, int count,
                       const std::function<Row(int)>& makeRow) {
    sqlite3* db = file.handle();
    file.writeTransaction([&] {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO Passwd VALUES (?,?,?,?,?,?)", -1, &stmt, nullptr);
        for (int i = first; i < first + count; ++i) {
            const Row values = makeRow(i);
            sqlite3_reset(stmt);
            for (int c = 0; c < 6; ++c)
                sqlite3_bind_text(stmt, c + 1, values[c].c_str(), -1, SQLITE_TRANSIENT);
            // The first refused row stops the table: a benchmark on a table that silently
            // stopped growing would time the wrong table.
            if (sqlite3_step(stmt) != SQLITE_DONE) {
                const std::string message = sqlite3_errmsg(db);
                sqlite3_finalize(stmt);
                throw std::runtime_error("row " + std::to_string(i) + ": " + message);
            }
        }
        sqlite3_finalize(stmt);
    });
}

// Creates the table file of table holding count rows made by makeRow(i), stored directly,
// and leaves it open (cheapest key derivation: the benchmarks time the table, not the key).
inline void createTable(OpenTable& table, int count, const std::function<Row(int)>& makeRow,
                        const KdfParams& params = KdfParams::cheapest(),
                        const std::string& password = "bench") {
    table.create(password, params);
    insertRows(*table.table(), 0, count, makeRow);
}

// The bytes of the six columns of every account: what the table's size is measured against.
inline long long textBytes(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT sum(length(CAST(ソフトウェア名 AS BLOB)) + length(CAST(ユーザーID AS "
        "BLOB)) + length(CAST(パスワード AS BLOB)) + length(CAST(作者ホームページ "
        "AS BLOB)) + length(CAST(作者メールアドレス AS BLOB)) + length(CAST(備考 "
        "AS BLOB))) FROM Passwd",
        -1, &stmt, nullptr);
    const long long bytes = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return bytes;
}

// Accounts as a user keeps them: names spread over every index tab (Latin in both cases,
// katakana, hiragana, half-width kana, voiced and small kana, kanji, digits, full-width
// letters), a user ID, a password, a homepage, a mail address and short notes.
class RealisticAccounts {
  public:
    explicit RealisticAccounts(unsigned seed = 42) : rng_(seed) {}

    Row operator()(int i) {
        const std::string n = std::to_string(i);
        const std::string name = start() + word() + " " + n;
        std::string notes;
        switch (rng_() % 10) {
            case 0:
            case 1:
            case 2:
                break;
            case 3:
            case 4:
                notes = "会員番号 " + n + "\r\n更新日 2024/04/01";
                break;
            default:
                notes = "会員番号 " + n;
        }
        return {name,
                "user" + n,
                password(),
                "https://www.example-" + n + ".co.jp/",
                "user" + n + "@example.jp",
                notes};
    }

  private:
    std::string pick(std::initializer_list<const char*> items) {
        return *(items.begin() + rng_() % items.size());
    }
    std::string start() {
        const unsigned r = rng_() % 100;
        if (r < 18) return std::string(1, static_cast<char>('A' + rng_() % 26));
        if (r < 35) return std::string(1, static_cast<char>('a' + rng_() % 26));
        if (r < 58)
            return pick({"ア", "カ", "サ", "タ", "ナ", "ハ", "マ", "ヤ", "ラ",
                         "ワ", "イ", "キ", "シ", "ト", "ノ", "ホ", "モ", "ユ",
                         "ル", "ン", "ガ", "パ", "ブ", "ァ", "ヴ", "ー"});
        if (r < 68)
            return pick({"あ", "か", "さ", "た", "な", "は", "ま", "や", "ら", "わ", "う", "く",
                         "す", "つ", "ぬ", "ふ", "む", "よ", "れ", "を", "が", "ぱ", "ぁ", "っ"});
        if (r < 73) return pick({"ｱ", "ｶ", "ｻ", "ﾀ", "ﾅ", "ﾊ", "ﾏ", "ﾔ", "ﾗ", "ﾜ", "ｦ", "ﾝ"});
        if (r < 88) return pick({"楽", "日", "銀", "東", "電", "郵", "住", "国", "会", "図"});
        return pick({"1", "2", "9", "@", "_", "%", "１", "Ａ", "ｂ", "＃"});
    }
    std::string word() {
        return pick({"mail", "Bank", "ショップ", "ポイント", "カード", "net", "Store", "ID", "会員",
                     "サービス", "cloud", "Pay"});
    }
    std::string password() {
        static const char chars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        std::string p(12, ' ');
        for (char& c : p) c = chars[rng_() % (sizeof chars - 1)];
        return p;
    }

    std::mt19937 rng_;
};

using Clock = std::chrono::steady_clock;

// The middle figure of several runs; 0 for none.
// The same table, unencrypted, for the sqlite3 shell: it runs the literal texts and has
// none of the functions the Japanese order indexes are made of, so they are left out.
inline void plainCopy(const OpenTable& table, const std::string& path) {
    // Copied page by page: a table held in its file reaches no other file through its
    // own connection.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    if (sqlite3_backup* copy = sqlite3_backup_init(db, "main", table.table()->handle(), "main")) {
        sqlite3_backup_step(copy, -1);
        sqlite3_backup_finish(copy);
    }
    // The shell has not the functions the indexes are made of.
    for (const std::string& index :
         {japaneseorder::orderIndexName(), japaneseorder::otherIndexName()})
        sqlite3_exec(db, ("DROP INDEX IF EXISTS \"" + index + "\"").c_str(), nullptr, nullptr,
                     nullptr);
    sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

inline double median(std::vector<double> figures) {
    if (figures.empty()) return 0;
    std::sort(figures.begin(), figures.end());
    return figures[figures.size() / 2];
}

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace bench
