#pragma once

#include <string>
#include <string_view>

// Column widths count as the table file always counted them: in Shift-JIS bytes, so a
// half-width character takes one and a full-width character two.
namespace fieldwidth {

// Width of one code point.
int codePointWidth(char32_t cp);

// Width of a UTF-8 text.
int textWidth(std::string_view text);

// Length in bytes of the longest prefix of text whose width is at most width; a
// character is never split. width <= 0 means no limit.
size_t cutLength(std::string_view text, int width);

// That prefix.
std::string cut(const std::string& text, int width);

}  // namespace fieldwidth
