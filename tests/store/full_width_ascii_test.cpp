// What a Japanese input method types in place of ASCII, found and turned back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "text/FullWidthAscii.h"

namespace {

std::string hex(const std::u16string& text) {
    std::string out;
    char unit[8];
    for (char16_t c : text) {
        std::snprintf(unit, sizeof unit, "%04X ", static_cast<unsigned>(c));
        out += unit;
    }
    return out;
}

TEST(FullWidthAscii, ConvertsExactlyTheFullWidthFormsAndTheIdeographicSpace) {
    const struct {
        std::u16string typed;
        std::u16string converted;
        size_t changed;
    } cases[] = {
        {u"ｐａｓｓ１２３", u"pass123", 7},
        {u"ＰＡＳＳ＿ｗｏｒｄ", u"PASS_word", 9},
        // Both ends of the range and the space.
        {u"！～", u"!~", 2},
        {u"ａ\u3000ｂ", u"a b", 3},
        {u"＂＃＄％＆＇（）＊＋，－．／：；＜＝＞？＠［＼］＾｀｛｜｝",
         u"\"#$%&'()*+,-./:;<=>?@[\\]^`{|}", 29},
        // Kana, kanji, half-width katakana and the full-width signs outside the range
        // stay: U+FF00 and U+FF5F are its neighbours, ￥ and ￣ have no ASCII form here.
        {u"ぱすわーど漢字ｶﾀｶﾅ", u"ぱすわーど漢字ｶﾀｶﾅ", 0},
        {u"\uFF00\uFF5F￥￣", u"\uFF00\uFF5F￥￣", 0},
        {u"ﾊﾟｽ１ワード２", u"ﾊﾟｽ1ワード2", 2},
        // A character outside the basic plane is two units, neither of them touched.
        {u"😀ｘ", u"😀x", 1},
        {u"plain ascii", u"plain ascii", 0},
        {u"", u"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.typed));
        EXPECT_EQ(fullwidthascii::contains(c.typed), c.changed > 0);
        std::u16string text = c.typed;
        EXPECT_EQ(fullwidthascii::toHalfWidth(text), c.changed);
        EXPECT_EQ(hex(text), hex(c.converted));
        EXPECT_FALSE(fullwidthascii::contains(text));
    }
}

// Every code unit: the full-width forms and the ideographic space are found and become
// the printable ASCII character at the same place in their block; nothing else changes.
TEST(FullWidthAscii, EveryCodeUnitOfTheBasicPlane) {
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        const auto unit = static_cast<char16_t>(u);
        const bool fullWidth = (u >= 0xFF01 && u <= 0xFF5E) || u == 0x3000;
        const char16_t expected = u == 0x3000 ? u' '
                                  : fullWidth ? static_cast<char16_t>(u - 0xFF01 + 0x21)
                                              : unit;
        char16_t text[] = {unit};
        ASSERT_EQ(fullwidthascii::isFullWidthAscii(unit), fullWidth) << std::hex << u;
        ASSERT_EQ(fullwidthascii::toHalfWidth(text), fullWidth ? 1u : 0u) << std::hex << u;
        ASSERT_EQ(text[0], expected) << std::hex << u;
    }
}

}  // namespace
