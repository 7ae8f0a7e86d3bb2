#pragma once

#include <cstdint>

// The CP932 bytes of every character of the Basic Multilingual Plane that comes back
// unchanged from them, as glibc's iconv converts it there and back: asked of iconv once per
// process, a character at a time, so that an export looks each character up instead of
// converting its text twice. CP932 keeps no state: a text converts as its characters do.
// The table holds what iconv says of every character, nothing of any text converted.
namespace cp932forms {

struct Form {
    std::uint8_t length = 0;  // 1 or 2; 0 when the character has no form that comes back
    std::uint8_t bytes[2] = {};
};

// The forms of U+0000 to U+FFFF, indexed by code point. The first call builds the table
// (a few milliseconds); safe from several threads at once.
const Form* all();

}  // namespace cp932forms
