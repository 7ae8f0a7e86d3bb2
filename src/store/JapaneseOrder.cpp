/*
 * Turns names into ICU sort keys and has the engine index the account table by them. The SQL
 * functions wrap sortKey and nametab::of, and the indexes are built on those functions, so
 * registerFunctions must run on a connection before ensureIndexes does. Stale indexes are found by
 * name alone, since the names carry the collator's version. keyRange derives its bounds from the
 * same sortKey, which keeps them comparable with the stored keys.
 */
#include "store/JapaneseOrder.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "store/NameTab.h"

namespace {

constexpr const char* kTable = "Passwd";
constexpr const char* kKey = "\"ソフトウェア名\"";

struct CollatorClose {
    void operator()(UCollator* c) const noexcept { ucol_close(c); }
};

// One collator per thread: an unlock builds the table on a worker thread.
UCollator* collator() {
    // Opened on a thread's first use and closed when the thread ends. A failed open stays null and
    // is not tried again on that thread.
    thread_local std::unique_ptr<UCollator, CollatorClose> japanese = [] {
        UErrorCode error = U_ZERO_ERROR;
        std::unique_ptr<UCollator, CollatorClose> c(ucol_open("ja", &error));
        if (U_FAILURE(error)) c.reset();
        return c;
    }();
    return japanese.get();
}

std::string collatorVersion() {
    UCollator* c = collator();
    // A name of its own for keys made without a collator, so that they are not taken for collated
    // ones. Otherwise version bytes 153, 121, 0, 0 give "_153_121_0_0".
    if (!c) return "_none";
    UVersionInfo version;
    ucol_getVersion(c, version);
    std::string text;
    for (uint8_t part : version) {
        text += '_';
        text += std::to_string(part);
    }
    return text;
}

std::string valueBytes(sqlite3_value* value) {
    // The text is fetched before the length: fetching may convert the value, and the length must
    // be that of the converted bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return std::string(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(value)));
}

void sortKeyFunction(sqlite3_context* context, int, sqlite3_value** args) {
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) return sqlite3_result_null(context);
    const std::string key = japaneseorder::sortKey(valueBytes(args[0]));
    // A blob is compared byte by byte, with no text collation in between. The engine copies it,
    // because key ends with this call.
    sqlite3_result_blob(context, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

void tabFunction(sqlite3_context* context, int, sqlite3_value** args) {
    // NULL stays NULL, so a row without a name does not meet otherTabCondition and is left out of
    // the partial index.
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) return sqlite3_result_null(context);
    sqlite3_result_int(context, nametab::of(valueBytes(args[0])));
}

bool run(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::vector<std::string> orderIndexesOnTable(sqlite3* db) {
    std::vector<std::string> names;
    sqlite3_stmt* stmt = nullptr;
    const char* sql =
        "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 AND "
        "(name GLOB 'PasswdOrder_*' OR name GLOB 'PasswdOther*_*' OR name GLOB 'PasswdTab*_*')";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return names;
    sqlite3_bind_text(stmt, 1, kTable, -1, SQLITE_STATIC);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    // The list is complete and the statement finished before ensureIndexes drops anything; DROP
    // INDEX fails while a read is still running.
    sqlite3_finalize(stmt);
    return names;
}

std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

std::string utf8Of(char32_t c) {
    UChar units[2];
    int32_t count = 0;
    U16_APPEND_UNSAFE(units, count, static_cast<UChar32>(c));
    char bytes[8];
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strToUTF8(bytes, sizeof bytes, &length, units, count, &error);
    return U_SUCCESS(error) ? std::string(bytes, static_cast<size_t>(length)) : std::string();
}

// The primary part of a sort key: the bytes before the first level separator.
std::string primaryOf(const std::string& key) {
    return key.substr(0, key.find('\x01'));
}

// The least key above every key that begins with prefix.
std::string afterPrefix(std::string prefix) {
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
    // Nothing is left when every byte was FF, and "" then means no upper bound. Otherwise 7C FF
    // loses its FF and becomes 7D.
    if (prefix.empty()) return "";
    prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
    return prefix;
}

using KeyRanges = std::array<japaneseorder::KeyRange, nametab::letter('Z') + 1>;

// Every character that can open a name of a letter or kana tab, with the range its
// primary weight gives.
KeyRanges rangesOfTabs() {
    KeyRanges ranges;
    if (!collator()) return ranges;
    const std::array<std::pair<char32_t, char32_t>, 5> blocks = {
        {{U'A', U'Z'}, {U'a', U'z'}, {0x3041, 0x30FF}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF9F}}};
    for (const auto& [first, last] : blocks)
        for (char32_t c = first; c <= last; ++c) {
            const std::string name = utf8Of(c);
            const int tab = nametab::of(name);
            if (tab == nametab::kOther) continue;
            const std::string primary = primaryOf(japaneseorder::sortKey(name));
            const std::string high = afterPrefix(primary);
            japaneseorder::KeyRange& range = ranges[static_cast<size_t>(tab)];
            // An empty high marks a range not yet begun, so low must be set before high. In the
            // other order the first character would be compared with an empty low, which would
            // then stay empty.
            if (range.high.empty() || primary < range.low) range.low = primary;
            if (range.high.empty() || high > range.high) range.high = high;
        }
    return ranges;
}

}  // namespace

namespace japaneseorder {

std::string sortKey(std::string_view name) {
    UCollator* c = collator();
    if (!c || name.size() > INT32_MAX / 4) return std::string(name);
    // UTF-16 never takes more units than UTF-8 takes bytes; the extra one is for the closing zero.
    std::vector<UChar> units(name.size() + 1);
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &length, name.data(),
                         static_cast<int32_t>(name.size()), 0xFFFD, nullptr, &error);
    if (U_FAILURE(error)) return std::string(name);
    // A first guess: 3 units get 28 bytes. When that is too small, ICU returns the size it needs
    // and the second call uses it. A returned size of 0 means failure and leaves an empty key.
    std::string key(static_cast<size_t>(length) * 4 + 16, '\0');
    auto* out = reinterpret_cast<uint8_t*>(key.data());
    int32_t size = ucol_getSortKey(c, units.data(), length, out, static_cast<int32_t>(key.size()));
    if (size > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<size_t>(size));
        out = reinterpret_cast<uint8_t*>(key.data());
        size = ucol_getSortKey(c, units.data(), length, out, size);
    }
    key.resize(size > 0 ? static_cast<size_t>(size - 1) : 0);  // without its closing zero
    return key;
}

int compare(std::string_view a, bool aBlob, std::string_view b, bool bBlob) {
    // std::string compares bytes as unsigned, as the engine compares blobs, so both sides agree on
    // the order.
    const int byKey = sortKey(a).compare(sortKey(b));
    if (byKey != 0) return byKey;
    if (aBlob != bBlob) return aBlob ? 1 : -1;
    return a.compare(b);
}

void registerFunctions(sqlite3* db) {
    // The engine accepts only deterministic functions in an index. Innocuous lets the schema call
    // them even where it is not trusted.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function(db, kSortKeyFunction, 1, flags, nullptr, sortKeyFunction, nullptr,
                            nullptr);
    sqlite3_create_function(db, kTabFunction, 1, flags, nullptr, tabFunction, nullptr, nullptr);
}

std::string orderIndexName() {
    // InStepStamp builds its rules text from this name, so a change of its form also makes
    // recorded stamps stop matching.
    return "PasswdOrder" + collatorVersion();
}

std::string otherIndexName() {
    return "PasswdOther" + std::to_string(nametab::kRulesVersion) + collatorVersion();
}

std::string otherTabCondition() {
    return std::string(kTabFunction) + "(" + kKey + ") = " + std::to_string(nametab::kOther);
}

bool hasIndexes(sqlite3* db) {
    const std::vector<std::string> names = orderIndexesOnTable(db);
    const auto has = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    return has(orderIndexName()) && has(otherIndexName());
}

bool indexesAsKept(sqlite3* db) {
    // Index names are unique, so two in all, with both wanted ones present, leaves no stale one.
    return hasIndexes(db) && orderIndexesOnTable(db).size() == 2;
}

bool ensureIndexes(sqlite3* db) {
    if (indexesAsKept(db)) return true;
    // Refused inside a caller's transaction. In autocommit mode the savepoint opens a transaction,
    // which its release commits.
    if (!sqlite3_get_autocommit(db) || !run(db, "SAVEPOINT japanese_order")) return false;
    bool done = true;
    for (const std::string& name : orderIndexesOnTable(db))
        if (name != orderIndexName() && name != otherIndexName())
            done = done && run(db, "DROP INDEX " + quoted(name));
    // IF NOT EXISTS looks only at the name: a change to these columns or to the condition needs a
    // new index name, or existing tables keep the old index.
    const std::string columns =
        " (" + std::string(kSortKeyFunction) + "(" + kKey + "), " + kKey + ")";
    done = done && run(db, "CREATE INDEX IF NOT EXISTS " + quoted(orderIndexName()) + " ON " +
                               kTable + columns);
    // The other tab's names lie all along the order (digits first, kanji last, a few among
    // the kana): a tab of their own in the same order, read without passing the rest.
    done = done && run(db, "CREATE INDEX IF NOT EXISTS " + quoted(otherIndexName()) + " ON " +
                               kTable + columns + " WHERE " + otherTabCondition());
    // ROLLBACK TO undoes the drops and creations but leaves the savepoint open, so the release
    // follows in either case.
    if (!done) run(db, "ROLLBACK TO japanese_order");
    run(db, "RELEASE japanese_order");
    return done;
}

// The reference points into the calling thread's own ranges and is valid only until that thread
// ends.
const KeyRange& keyRange(int tab) {
    // Per thread, as the collator.
    thread_local const KeyRanges ranges = rangesOfTabs();
    static const KeyRange unbounded;
    if (tab < 0 || tab >= static_cast<int>(ranges.size())) return unbounded;
    return ranges[static_cast<size_t>(tab)];
}

}  // namespace japaneseorder
