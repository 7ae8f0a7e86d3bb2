// The one UTF-8 helper, and the field-width cut built on it.
#include <gtest/gtest.h>

#include "store/FieldWidth.h"
#include "text/Utf8.h"

namespace {

TEST(Utf8, ReadsEachSequenceOrOneInvalidByte) {
    // For an invalid sequence the expected result is its first byte as the code point, with length
    // 1, however many bytes follow. A caller can then step on by one byte and try again.
    const struct {
        std::string bytes;
        char32_t codePoint;
        size_t length;
        bool valid;
    } cases[] = {
        {"a", U'a', 1, true},
        {"é", U'é', 2, true},
        {"あ", U'あ', 3, true},
        {"😀", U'😀', 4, true},
        {"\xEF\xBF\xBF", 0xFFFF, 3, true},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
        {"\x80", 0x80, 1, false},
        {"\xC1\xBF", 0xC1, 1, false},          // overlong
        {"\xE0\x9F\xBF", 0xE0, 1, false},      // overlong
        {"\xED\xA0\x80", 0xED, 1, false},      // surrogate
        {"\xF4\x90\x80\x80", 0xF4, 1, false},  // past U+10FFFF
        {"\xE3\x81", 0xE3, 1, false},          // cut short
        {"\xE3(\x82", 0xE3, 1, false},
    };
    for (const auto& c : cases) {
        const utf8::Char got = utf8::decode(c.bytes, 0);
        EXPECT_EQ(got.codePoint, c.codePoint) << testing::PrintToString(c.bytes);
        EXPECT_EQ(got.length, c.length) << testing::PrintToString(c.bytes);
        EXPECT_EQ(got.valid, c.valid) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf8, EveryScalarValueWritesAndReadsBack) {
    for (char32_t cp = 0; cp < 0x110000; ++cp) {
        // Surrogates are no scalar values and have no valid UTF-8 form.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string s;
        utf8::append(s, cp);
        const utf8::Char c = utf8::decode(s, 0);
        // ASSERT stops at the first bad value, where EXPECT could report over a million.
        ASSERT_TRUE(c.valid && c.codePoint == cp && c.length == s.size())
            << static_cast<unsigned>(cp);
    }
    // At least four hex digits, padded with zeros, and more when the value needs them.
    EXPECT_EQ(utf8::codeName(0xA5), "U+00A5");
    EXPECT_EQ(utf8::codeName(0x1F600), "U+1F600");
}

TEST(FieldWidth, CutsWholeCharactersToShiftJisBytes) {
    // あ is three bytes in UTF-8 but two in Shift_JIS, and a half-width ｱ is one. In あいう with width
    // 5, two characters make 4 and the third would make 6, so あい is kept. A width of 0 or less
    // cuts nothing.
    const struct {
        std::string text;
        int width;
        std::string kept;
    } cases[] = {
        {"abcdef", 4, "abcd"},
        {"あいう", 5, "あい"},
        {"ｱｲｳｴ", 3, "ｱｲｳ"},
        {"aあb", 2, "a"},
        {"abc", 0, "abc"},
        {"abc", -1, "abc"},
        // A stray byte counts one, as in a byte string, and is never split off a
        // character that follows.
        {"\xE3\x81"
         "a",
         2, "\xE3\x81"},
        {"a\x80あ", 3, "a\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fieldwidth::cut(c.text, c.width), c.kept) << c.text << ' ' << c.width;
        // Without a limit there is no width to hold the text to.
        if (c.width > 0) {
            EXPECT_LE(fieldwidth::textWidth(c.kept), c.width);
        }
    }
}

}  // namespace
