#pragma once

#include <string>

// Column widths count as the table file always counted them: in Shift-JIS bytes, so a
// half-width character takes one and a full-width character two.
namespace fieldwidth {

// Width of one code point.
int codePointWidth(char32_t cp);

// Width of a UTF-8 text.
int textWidth(const std::string& utf8);

// The longest prefix of utf8 whose width is at most width; a character is never split.
// width <= 0 means no limit.
std::string cut(const std::string& utf8, int width);

}  // namespace fieldwidth
