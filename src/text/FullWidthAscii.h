#pragma once

#include <span>
#include <string_view>

// The letters, digits and symbols a Japanese input method types full-width (ｐａｓｓ１２３,
// U+FF01–U+FF5E) and its ideographic space (U+3000): they look like ASCII but are not, so
// a password typed with the input method on is not the one the user meant. Works on
// UTF-16, the toolkit's own text, in place: each of these characters and its half-width
// form are one code unit, so nothing else moves and no copy of a password is made.
namespace fullwidthascii {

// Whether unit is one of the characters above.
bool isFullWidthAscii(char16_t unit);

bool contains(std::u16string_view text);

// Turns each of them into its ASCII form (U+FF01–U+FF5E to U+0021–U+007E, U+3000 to
// U+0020) and leaves everything else, kana and kanji among it, as it is. Returns how many
// were changed.
size_t toHalfWidth(std::span<char16_t> text);

}  // namespace fullwidthascii
