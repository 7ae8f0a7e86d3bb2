#include "store/FieldWidth.h"

#include "text/Utf8.h"

namespace fieldwidth {

int codePointWidth(char32_t cp) {
    if (cp < 0x80) return 1;
    if (cp >= 0xFF61 && cp <= 0xFF9F) return 1;  // half-width katakana
    return 2;
}

namespace {

// A stray byte is kept whole and takes one, as it would in a byte string.
int widthOf(const utf8::Char& c) {
    return c.valid ? codePointWidth(c.codePoint) : 1;
}

}  // namespace

int textWidth(std::string_view text) {
    int width = 0;
    for (size_t at = 0; at < text.size();) {
        const utf8::Char c = utf8::decode(text, at);
        width += widthOf(c);
        at += c.length;
    }
    return width;
}

size_t cutLength(std::string_view text, int width) {
    if (width <= 0) return text.size();
    int used = 0;
    size_t at = 0;
    while (at < text.size()) {
        const utf8::Char c = utf8::decode(text, at);
        const int w = widthOf(c);
        if (used + w > width) break;
        used += w;
        at += c.length;
    }
    return at;
}

std::string cut(const std::string& text, int width) {
    return text.substr(0, cutLength(text, width));
}

}  // namespace fieldwidth
