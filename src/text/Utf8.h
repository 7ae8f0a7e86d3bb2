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

Char decode(std::string_view text, size_t at);

// Appends the code point's UTF-8 form; it must be a Unicode scalar value.
void append(std::string& out, char32_t codePoint);

// Offset of the first byte that does not belong to a valid sequence; npos when all do.
size_t firstInvalid(std::string_view text);

bool isValid(std::string_view text);

// "U+00A5", "U+1F600": how a code point is named to the user.
std::string codeName(char32_t codePoint);

}  // namespace utf8
