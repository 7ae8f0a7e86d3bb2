#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/JapaneseOrder.h"
#include "store/NameTab.h"
#include "store/Query.h"
#include "store/QueryPlan.h"
#include "store/SqlText.h"
#include "store/TableFile.h"
#include "support/PlainTable.h"
#include "support/TableFixture.h"
#include "text/Utf8.h"

// Tables of names chosen to sit on and around every edge the index queries have.
namespace randomtable {

enum class Layout { Clustered, Plain, Unkeyed };

inline std::string utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// Every kana form (voiced, small, old and half-width ones included), digits, symbols
// with % and _, Latin in both cases, full-width Latin, kanji, and code points at the
// edges of UTF-8's lengths and of the planes.
inline const std::vector<char32_t>& characters() {
    static const std::vector<char32_t> all = [] {
        std::vector<char32_t> cps;
        const auto span = [&](char32_t from, char32_t to) {
            for (char32_t c = from; c <= to; ++c) cps.push_back(c);
        };
        span(0x3041, 0x3096);  // hiragana
        span(0x309B, 0x30FF);  // voicing marks, katakana, long vowel mark
        span(0xFF61, 0xFF9F);  // half-width katakana and marks
        span(0x20, 0x7E);      // ASCII: digits, symbols, both cases
        span(0xFF01, 0xFF5E);  // full-width forms
        for (char32_t c :
             {0x4E00, 0x6F22, 0x5B57, 0x9FA5, 0x3000, 0x3005, 0x7F,    0x80,    0x7FF,   0x800,
              0xD7FF, 0xE000, 0xFEFF, 0xFFFD, 0xFFFE, 0xFFFF, 0x10000, 0x1F600, 0x20B9F, 0x10FFFF})
            cps.push_back(c);
        return cps;
    }();
    return all;
}

struct Name {
    std::string text;
    bool blob = false;
};

// A name of one to four characters, % and _ among them.
inline std::string name(std::mt19937& rng) {
    const auto& cps = characters();
    std::string text;
    const int length = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < length; ++i) {
        // Later characters lean to % and _, which LIKE treats as wildcards.
        if (i > 0 && rng() % 4 == 0)
            text += rng() % 2 ? "%" : "_";
        else
            text += utf8(cps[rng() % cps.size()]);
    }
    return text;
}

// count distinct names, one of them empty, a few stored as blobs when blobs is set.
inline std::vector<Name> names(std::mt19937& rng, int count, bool blobs = true) {
    std::vector<Name> result{{""}};
    std::set<std::string> seen{"t:"};
    while (static_cast<int>(result.size()) < count) {
        const std::string text = name(rng);
        const bool blob = blobs && rng() % 40 == 0;
        const std::string key = (blob ? "b:" : "t:") + text;
        if (!seen.insert(key).second) continue;
        result.push_back({text, blob});
    }
    return result;
}

inline void create(const TableDir& dir, Layout layout, const std::vector<Name>& rows) {
    if (layout == Layout::Clustered) plaintable::create(dir.tablePath());
    sqlite3* db = nullptr;
    sqlite3_open(dir.tablePath().c_str(), &db);
    const char* columns =
        " ユーザーID VARCHAR(100), パスワード VARCHAR(100), 作者ホームページ VARCHAR(255),"
        " 作者メールアドレス VARCHAR(255), 備考 VARCHAR(4000))";
    if (layout == Layout::Plain)
        sqlite3_exec(
            db,
            (std::string("CREATE TABLE Passwd (ソフトウェア名 VARCHAR(100) PRIMARY KEY,") + columns)
                .c_str(),
            nullptr, nullptr, nullptr);
    if (layout == Layout::Unkeyed)
        sqlite3_exec(
            db,
            (std::string("CREATE TABLE Passwd (ソフトウェア名 VARCHAR(100),") + columns).c_str(),
            nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Passwd VALUES (?,?,?,?,?,?)", -1, &stmt, nullptr);
    for (size_t i = 0; i < rows.size(); ++i) {
        sqlite3_reset(stmt);
        const std::string& name = rows[i].text;
        if (rows[i].blob)
            sqlite3_bind_blob(stmt, 1, name.data(), static_cast<int>(name.size()),
                              SQLITE_TRANSIENT);
        else
            sqlite3_bind_text(stmt, 1, name.data(), static_cast<int>(name.size()),
                              SQLITE_TRANSIENT);
        for (int c = 2; c <= 6; ++c)
            sqlite3_bind_text(stmt, c, (std::to_string(c) + "-" + std::to_string(i)).c_str(), -1,
                              SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Tables are kept encrypted; the layout goes over unchanged.
    dir.convertPlainTable();
}

using Rows = std::vector<std::vector<std::string>>;

// What SQLite gives for the literal text, run as it stands on the unlocked table.
inline Rows literal(const TableDir& dir, const std::string& sql) {
    const auto file = dir.table().table();
    sqlite3* db = file->handle();
    sqlite3_exec(db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sqltext::resolveTableName(sql).c_str(), -1, &stmt, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    Rows rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, c));
            row.emplace_back(p ? p : "", sqlite3_column_bytes(stmt, c));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
}

// The name with its first character replaced by the one its tab is decided by.
inline std::string withBaseCharacter(const std::string& name) {
    if (name.empty()) return name;
    const utf8::Char first = utf8::decode(name, 0);
    if (!first.valid) return name;
    std::string folded;
    utf8::append(folded, nametab::baseOf(first.codePoint));
    return folded + name.substr(first.length);
}

// What one of the module's texts lists over the Japanese order: the rows whose name,
// with its first character in its base form, meets the text's literal condition, sorted
// by the Japanese order with ties broken by the exact name. Worked out row by row, away
// from the order indexes.
inline Rows literalOverJapaneseOrder(const TableDir& dir, const std::string& sql) {
    const QueryPlan* plan = QueryPlan::forSql(sql);
    if (!plan) throw std::runtime_error("not one of the module's texts");
    sqlite3* db = dir.table().table()->handle();
    sqlite3_exec(db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
    sqlite3_stmt* rows = nullptr;
    sqlite3_stmt* meets = nullptr;
    const std::string select = "SELECT" + plan->selectList() +
                               ", typeof(ソフトウェア名) = 'blob' FROM " + TableFile::kTableName;
    const std::string test = "SELECT (" + (plan->everything() ? "1" : plan->condition()) +
                             ") FROM (SELECT ?1 AS ソフトウェア名)";
    if (sqlite3_prepare_v2(db, select.c_str(), -1, &rows, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, test.c_str(), -1, &meets, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    struct Listed {
        std::vector<std::string> row;
        bool blob;
    };
    std::vector<Listed> listed;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(rows) - 1;
        std::vector<std::string> row;
        for (int c = 0; c < columns; ++c) {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(rows, c));
            row.emplace_back(p ? p : "", sqlite3_column_bytes(rows, c));
        }
        const std::string folded = withBaseCharacter(row[0]);
        sqlite3_reset(meets);
        sqlite3_bind_text(meets, 1, folded.data(), static_cast<int>(folded.size()),
                          SQLITE_TRANSIENT);
        if (sqlite3_step(meets) == SQLITE_ROW && sqlite3_column_int(meets, 0) == 1)
            listed.push_back({std::move(row), sqlite3_column_int(rows, columns) == 1});
    }
    sqlite3_finalize(rows);
    sqlite3_finalize(meets);
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        return japaneseorder::compare(a.row[0], a.blob, b.row[0], b.blob) < 0;
    });
    Rows result;
    for (auto& l : listed) result.push_back(std::move(l.row));
    return result;
}

// "" when equal, else where the rows first differ.
inline std::string difference(const Rows& got, const Rows& expected) {
    for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i)
        if (got[i] != expected[i])
            return "row " + std::to_string(i) + ": got '" + got[i][0] + "', expected '" +
                   expected[i][0] + "'";
    if (got.size() != expected.size())
        return "got " + std::to_string(got.size()) + " rows, expected " +
               std::to_string(expected.size());
    return "";
}

// Every row of an open query, read as the grid and the export read them.
inline Rows shown(const Query& q) {
    Rows rows;
    const int count = q.recordCount();
    for (int r = 0; r < count; ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < q.fieldCount(); ++c) row.emplace_back(q.shownText(r, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace randomtable
