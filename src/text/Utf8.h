#pragma once

#include <string>
#include <string_view>

// UTF-8, the program's own text, read and written by code point. Strict: overlong
// forms, surrogates and code points past U+10FFFF are not UTF-8.
namespace utf8 {

// One character read at a position: its code point and how many bytes it takes. A byte
// that does not start a valid sequence is read alone, as invalid, with its own value.
struct Char {
    char32_t codePoint;
    size_t length;
    bool valid;
};

// Inline: the export's loops over every character call it.
inline Char decode(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    size_t length;
    char32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return {lead, 1, false};
    }
    if (at + length > text.size()) return {lead, 1, false};
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {lead, 1, false};
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {lead, 1, false};
    return {cp, length, true};
}

// Appends the code point's UTF-8 form; it must be a Unicode scalar value.
void append(std::string& out, char32_t codePoint);

// Offset of the first byte that does not belong to a valid sequence; npos when all do.
size_t firstInvalid(std::string_view text);

bool isValid(std::string_view text);

// "U+00A5", "U+1F600": how a code point is named to the user.
std::string codeName(char32_t codePoint);

}  // namespace utf8
