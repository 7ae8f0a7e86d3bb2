#include "store/SearchFolding.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utrans.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "store/JapaneseOrder.h"
#include "store/ModuleSql.h"

namespace {

struct TransliteratorClose {
    void operator()(UTransliterator* t) const noexcept { utrans_close(t); }
};

// One transliterator per thread: ICU's are not to be shared while in use.
UTransliterator* katakanaToHiragana() {
    thread_local std::unique_ptr<UTransliterator, TransliteratorClose> kana = [] {
        UErrorCode error = U_ZERO_ERROR;
        const UChar id[] = u"Katakana-Hiragana";
        std::unique_ptr<UTransliterator, TransliteratorClose> t(
            utrans_openU(id, -1, UTRANS_FORWARD, nullptr, 0, nullptr, &error));
        if (U_FAILURE(error)) t.reset();
        return t;
    }();
    return kana.get();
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
    // Plain ASCII, most user IDs, homepages and mail addresses, needs only its case folded.
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
        std::string lower(text);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return lower;
    }
    UErrorCode error = U_ZERO_ERROR;
    const UNormalizer2* nfkcCasefold = unorm2_getNFKCCasefoldInstance(&error);
    UTransliterator* kana = katakanaToHiragana();
    if (U_FAILURE(error) || !kana) return {};
    const std::u16string units = utf16Of(text);
    // Case folding can lengthen text (ß to ss), NFKC too (㌀ to アパート): ask for the size.
    int32_t length = unorm2_normalize(nfkcCasefold, units.data(),
                                      static_cast<int32_t>(units.size()), nullptr, 0, &error);
    if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error)) return {};
    error = U_ZERO_ERROR;
    // Room for the transliteration as well, which may lengthen it again.
    std::u16string folded(static_cast<size_t>(length) * 2 + 16, u'\0');
    length = unorm2_normalize(nfkcCasefold, units.data(), static_cast<int32_t>(units.size()),
                              folded.data(), static_cast<int32_t>(folded.size()), &error);
    if (U_FAILURE(error)) return {};
    int32_t limit = length;
    utrans_transUChars(kana, folded.data(), &length, static_cast<int32_t>(folded.size()), 0, &limit,
                       &error);
    if (U_FAILURE(error)) return {};
    folded.resize(static_cast<size_t>(length));
    return utf8Of(folded);
}

bool holds(std::string_view text, std::string_view foldedNeedle) {
    if (foldedNeedle.empty()) return true;
    return fold(text).find(foldedNeedle) != std::string::npos;
}

}  // namespace searchfolding

namespace searchfolding {

void registerFunction(sqlite3* db) {
    sqlite3_create_function(db, "vantry_found", -1,
                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                            foundFunction, nullptr, nullptr);
}

std::string sqlFor(std::string_view typed) {
    const std::string all = modulesql::allSql();
    const size_t order = all.rfind("ORDER BY");
    char* needle = sqlite3_mprintf("%Q", fold(typed).c_str());
    const std::string quotedNeedle = needle ? needle : "''";
    sqlite3_free(needle);
    const std::string name = "ソフトウェア名";
    return all.substr(0, order) + "WHERE vantry_found(" + quotedNeedle + ", " + name +
           ", ユーザーID, 作者ホームページ, 作者メールアドレス, 備考) ORDER BY " +
           japaneseorder::kSortKeyFunction + "(" + name + "), " + name;
}

}  // namespace searchfolding
