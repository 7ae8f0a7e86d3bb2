// The exchange text on its own: splitting lines into items, reading lines and records,
// quoting values for writing, and telling the file's encoding.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "exchange/CommaText.h"
#include "exchange/ExchangeEncoding.h"
#include "exchange/ExchangeError.h"
#include "exchange/ExchangeReader.h"
#include "text/Cp932.h"
#include "text/Utf8.h"

namespace {

using Items = std::vector<std::string>;
using exchangeencoding::Encoding;

std::string sjis(const std::string& utf8) {
    return cp932::fromUtf8(utf8).value();
}

// Each record's items, with the line it begins on.
std::vector<std::pair<int, Items>> recordsOf(const std::string& bytes) {
    std::vector<std::pair<int, Items>> out;
    for (auto& r : readRecords(exchangeencoding::decode(bytes).text))
        out.emplace_back(r.line, r.items);
    return out;
}

TEST(splitCommaText, ItemsOfALine) {
    const struct {
        const char* line;
        Items items;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"a,b,c,", {"a", "b", "c"}},
        {"a,,b", {"a", "", "b"}},
        {",a", {"", "a"}},
        {",,,,,,", {"", "", "", "", "", ""}},
        {"  a  ,\t b \t", {"a", "b"}},
        {"\x01"
         "a\x1f,b",
         {"a", "b"}},
        {"a b,c", {"a", "b", "c"}},
        {"a\x7f,b", {"a\x7f", "b"}},
        {"\"a b, c\",d,", {"a b, c", "d"}},
        {"\"say \"\"hi\"\"\",", {"say \"hi\""}},
        {"\"\",x", {"", "x"}},
        {"\"ab\"cd,e", {"ab", "cd", "e"}},
        {"\"ab\" ,  \"c\"", {"ab", "c"}},
        {"a\"b,c", {"a\"b", "c"}},
        // No closing quote: the rest of the line, doubled quotes still made single.
        {"x,\"a,b c", {"x", "a,b c"}},
        {"\"abc\"\"", {"abc\""}},
        {"\"a\"\"\"", {"a\""}},
        {"ソフト,ユーザー,ｶﾅ,表,", {"ソフト", "ユーザー", "ｶﾅ", "表"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(commatext::splitCommaText(c.line), c.items) << '[' << c.line << ']';
}

TEST(ExchangeLines, BreaksAndNul) {
    using R = std::vector<std::pair<int, Items>>;
    const struct {
        std::string bytes;
        R records;
    } cases[] = {
        {"", {}},
        {"a,\r\nb,\r\n", {{1, {"a"}}, {2, {"b"}}}},
        {"a,\nb,", {{1, {"a"}}, {2, {"b"}}}},
        {"a,\rb,\r", {{1, {"a"}}, {2, {"b"}}}},
        {"a,\n\rb,", {{1, {"a"}}, {2, {}}, {3, {"b"}}}},
        {"a,\r\n\r\nb,\r\n", {{1, {"a"}}, {2, {}}, {3, {"b"}}}},
        {"a,\r\n\r\n", {{1, {"a"}}, {2, {}}}},
        {"\r\n", {{1, {}}}},
        {"a,b", {{1, {"a", "b"}}}},
        // A NUL byte is kept in its item, for the import to take out and report.
        {std::string("a,\r\nb,\0c,\r\nd,", 13),
         {{1, {"a"}}, {2, {"b", std::string("\0c", 2)}}, {3, {"d"}}}},
        {std::string("\0a,", 3), {{1, {std::string("\0a", 2)}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recordsOf(c.bytes), c.records) << testing::PrintToString(c.bytes);
}

TEST(ExchangeLines, QuotedItemsCarryLineBreaks) {
    using R = std::vector<std::pair<int, Items>>;
    const struct {
        std::string bytes;
        R records;
    } cases[] = {
        {"\"x\r\ny\",b,\r\nc,\r\n", {{1, {"x\r\ny", "b"}}, {3, {"c"}}}},
        {"n,\"x\ny\",\r\n", {{1, {"n", "x\ny"}}}},
        {"n,\"x\ry\",\r\n", {{1, {"n", "x\ry"}}}},
        {"n,\"x\n\ry\",\r\nm,", {{1, {"n", "x\n\ry"}}, {4, {"m"}}}},
        {"n,\"\r\n\r\n\"  ,z,\r\n", {{1, {"n", "\r\n\r\n", "z"}}}},
        {"n,\"a\r\n\"\"b\"\"\"\r\n", {{1, {"n", "a\r\n\"b\""}}}},
        // A stray quote that nothing closes is the rest of its line; nothing is swallowed.
        {"a,\"stray,\r\nb,c,\r\n", {{1, {"a", "stray,"}}, {2, {"b", "c"}}}},
        // A later quote that does not end an item is no closing quote for it either.
        {"a,\"stray\r\n\"q\"z,\r\nw,", {{1, {"a", "stray"}}, {2, {"q", "z"}}, {3, {"w"}}}},
        {"a,\"stray\r\nb,\"q r\",\r\n", {{1, {"a", "stray"}}, {2, {"b", "q r"}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recordsOf(c.bytes), c.records) << testing::PrintToString(c.bytes);
}

TEST(CommaTextWriter, PlainValuesStayAsTheyAre) {
    const struct {
        const char* value;
        const char* item;
    } cases[] = {
        {"abc", "abc"},
        {"", ""},
        {"a\"b", "a\"b"},
        {"ｶﾅ漢字～\\", "ｶﾅ漢字～\\"},
        {"http://x.jp/~a?b=c&d", "http://x.jp/~a?b=c&d"},
        {"a b", "\"a b\""},
        {"a,b", "\"a,b\""},
        {" lead", "\" lead\""},
        {"tail\t", "\"tail\t\""},
        {"\"q", "\"\"\"q\""},
        {"x\r\ny \"z\"", "\"x\r\ny \"\"z\"\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(commatext::itemText(c.value), c.item) << c.value;

    std::string line;
    commatext::appendLine(line, {"Apple", "", "p w", "", "", ""});
    EXPECT_EQ(line, "Apple,,\"p w\",,,,\r\n");
}

// Values are looked at eight bytes at a time: one byte that needs quotes is found at every
// place of a long value, and bytes that only look like one (high bytes whose low seven
// bits are a blank or a comma, the neighbours of both) are not taken for one.
TEST(CommaTextWriter, QuotesWhateverTheByteStandsAt) {
    const struct {
        char byte;
        bool quoted;
    } cases[] = {
        {' ', true},     {'\t', true},    {'\x01', true},  {'\x1F', true},
        {',', true},     {'!', false},    {'+', false},    {'-', false},
        {'\xA0', false}, {'\xAC', false}, {'\xA1', false}, {'\x80', false},
    };
    for (const auto& c : cases)
        for (size_t length = 1; length <= 19; ++length)
            for (size_t at = 0; at < length; ++at) {
                std::string value(length, 'a');
                value[at] = c.byte;
                EXPECT_EQ(commatext::needsQuotes(value), c.quoted) << testing::PrintToString(value);
            }
}

// Any values, written and read back through Shift-JIS, come back exactly.
TEST(CommaTextWriter, RandomValuesSurviveWritingAndReading) {
    const std::vector<std::string> pieces = {"a",  "Z",  "0",    " ", "\t", ",",   "\"",
                                             "\r", "\n", "\r\n", "ｶ", "あ", "漢",  "～",
                                             "\\", "表", "ソ",   "%", "'",  "\x01"};
    std::mt19937 random(20240601);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::vector<std::string>> rows(50, std::vector<std::string>(6));
        std::string text;
        for (auto& row : rows) {
            for (auto& value : row) {
                const int length = std::uniform_int_distribution<int>(0, 8)(random);
                for (int i = 0; i < length; ++i)
                    value +=
                        pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(random)];
            }
            commatext::appendLine(text, {row.begin(), row.end()});
        }
        const auto records = readRecords(exchangeencoding::decode(sjis(text)).text);
        ASSERT_EQ(records.size(), rows.size()) << testing::PrintToString(text);
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(records[i].items, rows[i]) << testing::PrintToString(text);
    }
}

TEST(ExchangeEncoding, TellsTheEncoding) {
    const struct {
        std::string bytes;
        Encoding encoding;
        std::string text;
    } cases[] = {
        {sjis("あさひ,ｶﾅ,表,\r\n"), Encoding::ShiftJis, "あさひ,ｶﾅ,表,\r\n"},
        {"plain,ascii,\r\n", Encoding::ShiftJis, "plain,ascii,\r\n"},
        {"\xEF\xBB\xBF"
         "あ,b,\n",
         Encoding::Utf8, "あ,b,\n"},
        {"\xEF\xBB\xBF"
         "a,\n",
         Encoding::Utf8, "a,\n"},
        {"あ,ｶ,\n", Encoding::Utf8, "あ,ｶ,\n"},
        // Valid UTF-8 of two-byte sequences only that is also valid Shift-JIS.
        {"name,\xC3\xA8,", Encoding::ShiftJis, "name,ﾃｨ,"},
        {"caf\xC3\xA9,\r\n\xC3\xA8,", Encoding::ShiftJis, "cafﾃｩ,\r\nﾃｨ,"},
        // Two-byte sequences that Shift-JIS cannot read: UTF-8.
        {"caf\xC3\xA9,\xC3\x80,", Encoding::Utf8, "café,À,"},
        {"na\xC3\xA8\xC3", Encoding::ShiftJis, "naﾃｨﾃ"},
        // Shift-JIS with a NUL byte: the NUL is kept and what follows is read too.
        {std::string("a,\0", 3) + sjis("表,"), Encoding::ShiftJis, std::string("a,\0表,", 7)},
        // One three-byte sequence makes a valid text UTF-8.
        {"\xC3\xA8\xE3\x81\x82", Encoding::Utf8, "èあ"},
        {"\xF0\x9F\x98\x80,\xC3\x80", Encoding::Utf8, "😀,À"},
    };
    for (const auto& c : cases) {
        const auto decoded = exchangeencoding::decode(c.bytes);
        EXPECT_EQ(decoded.encoding, c.encoding) << testing::PrintToString(c.bytes);
        EXPECT_EQ(decoded.text, c.text) << testing::PrintToString(c.bytes);
    }
}

TEST(ExchangeEncoding, InvalidBytesNameTheirLine) {
    const struct {
        std::string bytes;
        int line;
        const char* message;
    } cases[] = {
        {"a,\r\nb,\r\n\x81\x20,", 3, "3行目: Shift-JISとして正しくないバイト列があります"},
        {"a,\n\r\x81\x20", 3, "3行目: Shift-JISとして正しくないバイト列があります"},
        {"a,\r\n\x82", 2, "2行目: Shift-JISとして正しくないバイト列があります"},
        {"\x81\x7f", 1, "1行目: Shift-JISとして正しくないバイト列があります"},
        {"\xEF\xBB\xBF"
         "a,\n\xC3(,",
         2, "2行目: UTF-8として正しくないバイト列があります"},
        {"\xEF\xBB\xBF"
         "\xED\xA0\x80",
         1, "1行目: UTF-8として正しくないバイト列があります"},
    };
    for (const auto& c : cases) {
        try {
            exchangeencoding::decode(c.bytes);
            ADD_FAILURE() << "no error for " << testing::PrintToString(c.bytes);
        } catch (const ExchangeError& e) {
            EXPECT_EQ(e.line(), c.line) << testing::PrintToString(c.bytes);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(Utf8, Validity) {
    const struct {
        std::string bytes;
        size_t firstInvalid;
    } cases[] = {
        {"abc", std::string::npos},
        {"あ𠮷é", std::string::npos},
        {"ab\x80", 2},
        {"\xC0\x80", 0},
        {"a\xE0\x80\x80", 1},
        {"\xED\xA0\x80", 0},
        {"\xF4\x90\x80\x80", 0},
        {"あ\xE3\x81", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8::firstInvalid(c.bytes), c.firstInvalid) << testing::PrintToString(c.bytes);
}

// ASCII is skipped a word at a time: a bad byte, or a character cut short, is found at
// every place of a long text, and a character across two words is read whole.
TEST(Utf8, ValidityWhereverTheCharacterStands) {
    for (size_t at = 0; at < 20; ++at) {
        std::string text(20, 'x');
        text.insert(at, "あ");
        EXPECT_EQ(utf8::firstInvalid(text), std::string::npos) << at;
        text.erase(at + 2, 1);  // the last byte of あ gone
        EXPECT_EQ(utf8::firstInvalid(text), at) << at;
        std::string stray(20, 'x');
        stray[at] = '\x80';
        EXPECT_EQ(utf8::firstInvalid(stray), at) << at;
    }
}

// Shift-JIS through the runs of other characters only: whatever the ASCII around them,
// the bytes are those of converting the text whole, and a character that reads back as
// another is refused.
TEST(Cp932, ExactlyAsConvertingWhole) {
    const std::string pieces[] = {"abcdefghij", "あ", "ｶﾅ", "漢字", " ", "\r\n", "～", "x"};
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int count = std::uniform_int_distribution<int>(0, 12)(random);
        for (int i = 0; i < count; ++i)
            text += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(random)];
        EXPECT_EQ(cp932::exactly(text), cp932::fromUtf8(text)) << testing::PrintToString(text);
        // U+2212 converts, but reads back as U+FF0D.
        EXPECT_EQ(cp932::exactly(text + "−" + text), std::nullopt) << testing::PrintToString(text);
    }
}

// Every character of the Basic Multilingual Plane, between ASCII, converts exactly when and
// as converting the text whole there and back says.
TEST(Cp932, ExactlyAsIconvSaysForEveryCharacter) {
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string text = "a";
        utf8::append(text, c);
        text += "b";
        std::string converted;
        const bool comesBack = cp932::firstChangedChar(text, &converted) == std::string::npos;
        const std::optional<std::string> exact = cp932::exactly(text);
        ASSERT_EQ(exact.has_value(), comesBack) << utf8::codeName(c);
        if (exact) {
            ASSERT_EQ(*exact, converted) << utf8::codeName(c);
        }
    }
    EXPECT_EQ(cp932::exactly("a𠮷"), std::nullopt);
    EXPECT_EQ(cp932::exactly("a\xE3\x81"), std::nullopt);
}

}  // namespace
