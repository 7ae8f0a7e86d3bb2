#include "store/SearchFolding.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utrans.h>

#include <climits>
#include <memory>
#include <vector>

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

}  // namespace

namespace searchfolding {

std::string fold(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX / 8) return {};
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
