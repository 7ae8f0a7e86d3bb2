#include "text/FullWidthAscii.h"

#include <algorithm>

namespace fullwidthascii {

namespace {

constexpr char16_t kFirst = u'\uFF01';  // ！
constexpr char16_t kLast = u'\uFF5E';   // ～
constexpr char16_t kIdeographicSpace = u'\u3000';
// The distance from each full-width form to its ASCII one.
constexpr char16_t kOffset = kFirst - u'!';

}  // namespace

bool isFullWidthAscii(char16_t unit) {
    return (unit >= kFirst && unit <= kLast) || unit == kIdeographicSpace;
}

bool contains(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), isFullWidthAscii);
}

size_t toHalfWidth(std::span<char16_t> text) {
    size_t changed = 0;
    for (char16_t& unit : text) {
        if (unit == kIdeographicSpace) {
            unit = u' ';
        } else if (unit >= kFirst && unit <= kLast) {
            unit = static_cast<char16_t>(unit - kOffset);
        } else {
            continue;
        }
        ++changed;
    }
    return changed;
}

}  // namespace fullwidthascii
