#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The comma-separated text of the exchange file, on decoded (UTF-8) text. Every byte
// these rules look at (the blanks 0x01 to 0x20, the comma and the double quote) is
// ASCII, and neither a Shift-JIS trail byte (0x40 and up) nor a UTF-8 continuation byte
// is ever one of them, so reading the decoded text gives exactly the items that stepping
// through the Shift-JIS bytes character by character gives: a double-byte character is
// never taken apart.
namespace commatext {

// A byte from 0x01 to 0x20.
bool isBlank(char c);

// Where a quoted item that is not closed on its own line closes after all: the position
// of its closing quote in a later line, and the end of that line. close is npos when it
// does not (a stray quote): the item is then the rest of its own line. text is the text
// scanned, which the carry may have made longer (positions stay as they were).
struct Carried {
    size_t close;
    size_t lineEnd;
    std::string_view text;
};
// Given the position of the opening quote.
using Carry = std::function<Carried(size_t openQuote)>;

// The one item scanner. Puts the items of the line text[begin, end) into items: blanks
// around items are dropped, a comma separates items, a trailing comma adds none, and a
// double-quoted item keeps its blanks and commas with a doubled double quote standing
// for one. A quoted item not closed on its line asks carry, when given, whether it goes
// on over later lines. Returns the end of the last line the items took.
size_t scanRecord(std::string_view text, size_t begin, size_t end, std::vector<std::string>& items,
                  const Carry& carry = {});

// The items of one line.
std::vector<std::string> splitCommaText(std::string_view line);

// True when a value would not read back unchanged from its plain form: it holds a blank
// (a line break included) or a comma, or begins with a double quote.
bool needsQuotes(std::string_view value);

// The value as one item: plain when it reads back unchanged, else double-quoted with
// every double quote doubled.
std::string itemText(std::string_view value);

// One line of the exchange file: every value followed by a comma, then CR LF.
void appendLine(std::string& out, const std::vector<std::string_view>& values);

}  // namespace commatext
