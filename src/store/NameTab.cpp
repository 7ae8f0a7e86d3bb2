#include "store/NameTab.h"

#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <map>
#include <string>

#include "store/ModuleSql.h"
#include "text/Utf8.h"

namespace {

// The first code point of a normalizer's form of c; c itself when it has none.
char32_t firstOfForm(const UNormalizer2* form, char32_t c) {
    UChar units[32];
    UErrorCode error = U_ZERO_ERROR;
    const int32_t length =
        unorm2_getDecomposition(form, static_cast<UChar32>(c), units, 32, &error);
    if (U_FAILURE(error) || length <= 0) return c;
    UChar32 first = 0;
    int32_t at = 0;
    U16_NEXT(units, at, length, first);
    return static_cast<char32_t>(first);
}

const UNormalizer2* instance(const UNormalizer2* (*get)(UErrorCode*)) {
    UErrorCode error = U_ZERO_ERROR;
    const UNormalizer2* form = get(&error);
    return U_SUCCESS(error) ? form : nullptr;
}

// Small hiragana and their large forms; the small katakana arrive here as hiragana.
const std::map<char32_t, char32_t>& largeForms() {
    static const std::map<char32_t, char32_t> forms = {
        {U'ぁ', U'あ'}, {U'ぃ', U'い'}, {U'ぅ', U'う'}, {U'ぇ', U'え'}, {U'ぉ', U'お'},
        {U'っ', U'つ'}, {U'ゃ', U'や'}, {U'ゅ', U'ゆ'}, {U'ょ', U'よ'}, {U'ゎ', U'わ'},
        {U'ゕ', U'か'}, {U'ゖ', U'け'}, {U'ゐ', U'わ'}, {U'ゑ', U'わ'},
    };
    return forms;
}

const std::map<char32_t, int>& rowOfKana() {
    static const std::map<char32_t, int> rows = [] {
        std::map<char32_t, int> all;
        const auto& kanaRows = modulesql::kanaRows();
        for (size_t row = 0; row < kanaRows.size(); ++row)
            for (const auto& kana : kanaRows[row])
                all[utf8::decode(kana.hiragana, 0).codePoint] = static_cast<int>(row);
        return all;
    }();
    return rows;
}

}  // namespace

namespace nametab {

char32_t baseOf(char32_t c) {
    static const UNormalizer2* nfkc = instance(unorm2_getNFKCInstance);
    static const UNormalizer2* nfd = instance(unorm2_getNFDInstance);
    // Half-width katakana and full-width Latin: their usual width first.
    if (c >= 0xFF00 && c <= 0xFFEF && nfkc) c = firstOfForm(nfkc, c);
    // A voiced or semi-voiced kana decomposes to its plain kana and the mark; other
    // scripts keep their marks (É is not E).
    if (c >= 0x3040 && c <= 0x30FF && nfd) c = firstOfForm(nfd, c);
    if (c >= U'ァ' && c <= U'ヶ') c -= U'ァ' - U'ぁ';
    if (const auto large = largeForms().find(c); large != largeForms().end()) c = large->second;
    if (c >= U'a' && c <= U'z') c -= U'a' - U'A';
    return c;
}

int of(std::string_view name) {
    if (name.empty()) return kOther;
    // The tab ranges of the order index ask this of many names: the common ones are
    // answered from their first byte. Lead bytes E4 to ED open U+4000 to U+DFFF (kanji,
    // Yi, Hangul), no kana and no letter.
    const auto lead = static_cast<unsigned char>(name[0]);
    if (lead < 0x80) {
        const char capital = static_cast<char>(lead >= 'a' && lead <= 'z' ? lead - 0x20 : lead);
        return capital >= 'A' && capital <= 'Z' ? letter(capital) : kOther;
    }
    if (lead >= 0xE4 && lead <= 0xED) return kOther;
    const utf8::Char first = utf8::decode(name, 0);
    if (!first.valid) return kOther;
    const char32_t base = baseOf(first.codePoint);
    if (base >= U'A' && base <= U'Z') return letter(static_cast<char>(base));
    const auto row = rowOfKana().find(base);
    return row == rowOfKana().end() ? kOther : row->second;
}

}  // namespace nametab
