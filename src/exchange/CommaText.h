#pragma once

#include <string>
#include <string_view>
#include <vector>

// The comma-separated text of the exchange file, on decoded (UTF-8) text. Every byte
// these rules look at (NUL, the blanks 0x01 to 0x20, the comma and the double quote) is
// ASCII, and neither a Shift-JIS trail byte (0x40 and up) nor a UTF-8 continuation byte
// is ever one of them, so reading the decoded text gives exactly the items that stepping
// through the Shift-JIS bytes character by character gives: a double-byte character is
// never taken apart.
namespace commatext {

// A byte from 0x01 to 0x20.
bool isBlank(char c);

// The items of one line: blanks around items are dropped, a comma separates items, a
// trailing comma adds none, and a double-quoted item keeps its blanks and commas with a
// doubled double quote standing for one.
std::vector<std::string> SplitCommaText(std::string_view line);

// A quoted item whose text starts at from (just after its opening quote) and may run up
// to end. Appends its text to out and returns the position of the closing quote, or
// npos when none comes before end (out then holds all the text up to end).
size_t scanQuoted(std::string_view text, size_t from, size_t end, std::string& out);

// True when a value would not read back unchanged from its plain form: it holds a blank
// (a line break included) or a comma, or begins with a double quote.
bool needsQuotes(std::string_view value);

// The value as one item: plain when it reads back unchanged, else double-quoted with
// every double quote doubled.
std::string itemText(std::string_view value);

// One line of the exchange file: every value followed by a comma, then CR LF.
void appendLine(std::string& out, const std::vector<std::string_view>& values);

}  // namespace commatext
