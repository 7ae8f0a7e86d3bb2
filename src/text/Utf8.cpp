#include "text/Utf8.h"

#include <cstdio>

#include "text/AsciiRun.h"

namespace utf8 {

void append(std::string& out, char32_t cp) {
    const auto put = [&](unsigned value) { out += static_cast<char>(value); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        put(0xC0 | (cp >> 6));
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | (cp >> 12));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else {
        put(0xF0 | (cp >> 18));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
}

size_t firstInvalid(std::string_view text) {
    for (size_t at = asciirun::end(text); at < text.size(); at = asciirun::end(text, at)) {
        const Char c = decode(text, at);
        if (!c.valid) return at;
        at += c.length;
    }
    return std::string_view::npos;
}

bool isValid(std::string_view text) {
    return firstInvalid(text) == std::string_view::npos;
}

std::string codeName(char32_t codePoint) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(codePoint));
    return name;
}

}  // namespace utf8
