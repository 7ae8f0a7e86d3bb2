#include "store/SearchFolding.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "store/JapaneseOrder.h"
#include "store/ModuleSql.h"

namespace {

// Katakana to hiragana, after NFKC has widened half-width kana: the two blocks run in step
// from ァ to ヶ, and ヽ ヾ match ゝ ゞ.
UChar32 hiraganaOf(UChar32 c) {
    if ((c >= 0x30A1 && c <= 0x30F6) || c == 0x30FD || c == 0x30FE) return c - 0x60;
    return c;
}

const UNormalizer2* nfkcCasefold() {
    UErrorCode error = U_ZERO_ERROR;
    const UNormalizer2* form = unorm2_getNFKCCasefoldInstance(&error);
    return U_SUCCESS(error) ? form : nullptr;
}

// For each BMP character, its folded form when it is one character and the character
// begins a segment of its own (a normalization boundary before it: nothing composes with
// or reorders around what came before); 0 otherwise. Text made only of such characters
// folds one character at a time. Taken from ICU once.
const std::vector<char16_t>& singleFolds() {
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> folds(0x10000, 0);
        const UNormalizer2* form = nfkcCasefold();
        if (!form) return folds;
        for (UChar32 c = 1; c < 0x10000; ++c) {
            if (U_IS_SURROGATE(c) || !unorm2_hasBoundaryBefore(form, c)) continue;
            const UChar one = static_cast<UChar>(c);
            UChar out[4];
            UErrorCode error = U_ZERO_ERROR;
            const int32_t length = unorm2_normalize(form, &one, 1, out, 4, &error);
            if (U_SUCCESS(error) && length == 1 && !U16_IS_SURROGATE(out[0]) && out[0] != 0)
                folds[static_cast<size_t>(c)] = static_cast<char16_t>(hiraganaOf(out[0]));
        }
        return folds;
    }();
    return table;
}

// Appends the fold of text one character at a time; false, folded as it was, when a
// character needs the one before.
bool foldEachAlone(std::string_view text, std::string& folded) {
    const std::vector<char16_t>& folds = singleFolds();
    const size_t before = folded.size();
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t at = 0;
    while (at < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c < 0 || c >= 0x10000 || folds[static_cast<size_t>(c)] == 0) {
            folded.resize(before);
            return false;
        }
        char out[4];
        int32_t size = 0;
        U8_APPEND_UNSAFE(out, size, folds[static_cast<size_t>(c)]);
        folded.append(out, static_cast<size_t>(size));
    }
    return true;
}

std::u16string utf16Of(std::string_view text) {
    std::u16string units(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &error);
    if (U_FAILURE(error)) return {};
    units.resize(static_cast<size_t>(length));
    return units;
}

std::string utf8Of(const std::u16string& units) {
    std::string bytes(units.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strToUTF8(bytes.data(), static_cast<int32_t>(bytes.size()), &length, units.data(),
                static_cast<int32_t>(units.size()), &error);
    if (U_FAILURE(error)) return {};
    bytes.resize(static_cast<size_t>(length));
    return bytes;
}

void foundFunction(sqlite3_context* context, int count, sqlite3_value** args) {
    const auto* needle = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    const std::string_view folded(needle ? needle : "",
                                  static_cast<size_t>(sqlite3_value_bytes(args[0])));
    bool found = folded.empty();
    for (int i = 1; !found && i < count; ++i) {
        if (sqlite3_value_type(args[i]) == SQLITE_NULL) continue;
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[i]));
        found = searchfolding::holds(
            std::string_view(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(args[i]))),
            folded);
    }
    sqlite3_result_int(context, found ? 1 : 0);
}

}  // namespace

namespace searchfolding {

std::string fold(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX / 8) return {};
    std::string folded;
    folded.reserve(text.size());
    // Most text folds a character at a time; only what composes or reorders with its
    // neighbours (ｶﾞ, combining marks) goes through the whole normalization.
    if (foldEachAlone(text, folded)) return folded;
    const UNormalizer2* form = nfkcCasefold();
    if (!form) return {};
    const std::u16string units = utf16Of(text);
    UErrorCode error = U_ZERO_ERROR;
    // Case folding can lengthen text (ß to ss), NFKC too (㌀ to アパート): ask for the size.
    const int32_t length = unorm2_normalize(form, units.data(), static_cast<int32_t>(units.size()),
                                            nullptr, 0, &error);
    if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error)) return {};
    error = U_ZERO_ERROR;
    std::u16string normal(static_cast<size_t>(length), u'\0');
    unorm2_normalize(form, units.data(), static_cast<int32_t>(units.size()), normal.data(), length,
                     &error);
    if (U_FAILURE(error)) return {};
    for (char16_t& unit : normal) unit = static_cast<char16_t>(hiraganaOf(unit));
    return utf8Of(normal);
}

bool holds(std::string_view text, std::string_view foldedNeedle) {
    if (foldedNeedle.empty()) return true;
    // Asked for every field of every row at each keystroke: one buffer, not one per field.
    thread_local std::string folded;
    folded.clear();
    if (text.size() <= INT_MAX / 8 && foldEachAlone(text, folded))
        return folded.find(foldedNeedle) != std::string::npos;
    return fold(text).find(foldedNeedle) != std::string::npos;
}

void foldAppend(std::string_view text, std::string& folded) {
    if (text.size() <= INT_MAX / 8 && foldEachAlone(text, folded)) return;
    folded += fold(text);
}

}  // namespace searchfolding

namespace searchfolding {

void registerFunction(sqlite3* db) {
    sqlite3_create_function(db, "vantry_found", -1,
                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                            foundFunction, nullptr, nullptr);
}

namespace {

// A search text is the data module's text of every account with its condition in place:
// before the quoted needle, then after it.
const std::string& searchHead() {
    static const std::string head = [] {
        const std::string all = modulesql::allSql();
        return all.substr(0, all.rfind("ORDER BY")) + "WHERE vantry_found(";
    }();
    return head;
}

const std::string& searchTail() {
    static const std::string tail = [] {
        const std::string name = "ソフトウェア名";
        return ", " + name + ", ユーザーID, 作者ホームページ, 作者メールアドレス, 備考) ORDER BY " +
               japaneseorder::kSortKeyFunction + "(" + name + "), " + name;
    }();
    return tail;
}

std::string quoted(const std::string& text) {
    char* literal = sqlite3_mprintf("%Q", text.c_str());
    const std::string quoted = literal ? literal : "''";
    sqlite3_free(literal);
    return quoted;
}

}  // namespace

std::string sqlFor(std::string_view typed) {
    return searchHead() + quoted(fold(typed)) + searchTail();
}

std::optional<std::string> neededBy(const std::string& sql) {
    const std::string& head = searchHead();
    const std::string& tail = searchTail();
    if (sql.size() < head.size() + tail.size() + 2 || sql.compare(0, head.size(), head) != 0 ||
        sql.compare(sql.size() - tail.size(), tail.size(), tail) != 0)
        return std::nullopt;
    const std::string literal = sql.substr(head.size(), sql.size() - head.size() - tail.size());
    if (literal.front() != '\'' || literal.back() != '\'') return std::nullopt;
    std::string needle;
    for (size_t i = 1; i + 1 < literal.size(); ++i) {
        needle += literal[i];
        if (literal[i] == '\'') ++i;  // a doubled quote
    }
    // Only what sqlFor writes: the literal read back must quote to itself.
    if (quoted(needle) != literal) return std::nullopt;
    return needle;
}

}  // namespace searchfolding
