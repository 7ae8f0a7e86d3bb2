#include "store/FieldWidth.h"

namespace fieldwidth {
namespace {

// Length of the UTF-8 sequence that starts with lead; 1 for a stray byte, which is
// then kept whole so that nothing is dropped.
size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

char32_t decode(const std::string& s, size_t at, size_t len) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[at + i]); };
    switch (len) {
        case 2:
            return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3:
            return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        case 4:
            return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                   (byte(3) & 0x3F);
        default:
            return byte(0);
    }
}

}  // namespace

int codePointWidth(char32_t cp) {
    if (cp < 0x80) return 1;
    if (cp >= 0xFF61 && cp <= 0xFF9F) return 1;  // half-width katakana
    return 2;
}

int textWidth(const std::string& utf8) {
    int width = 0;
    for (size_t at = 0; at < utf8.size();) {
        size_t len = sequenceLength(static_cast<unsigned char>(utf8[at]));
        if (at + len > utf8.size()) len = 1;
        width += codePointWidth(decode(utf8, at, len));
        at += len;
    }
    return width;
}

std::string cut(const std::string& utf8, int width) {
    if (width <= 0) return utf8;
    int used = 0;
    size_t at = 0;
    while (at < utf8.size()) {
        size_t len = sequenceLength(static_cast<unsigned char>(utf8[at]));
        if (at + len > utf8.size()) len = 1;
        const int w = codePointWidth(decode(utf8, at, len));
        if (used + w > width) break;
        used += w;
        at += len;
    }
    return utf8.substr(0, at);
}

}  // namespace fieldwidth
