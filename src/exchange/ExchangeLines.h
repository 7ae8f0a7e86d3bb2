#pragma once

#include <string>
#include <string_view>
#include <vector>

// Lines and records of a decoded exchange text.
namespace exchangelines {

// One line: [begin, end) of the text, without its line break.
struct LineSpan {
    size_t begin;
    size_t end;
};

// A line ends at CR, at LF or at CR LF (one break); LF CR is two breaks with an empty
// line between. A break at the very end starts no further line.
std::vector<LineSpan> splitLines(std::string_view text);

// The items of one account, and the line (from 1) where they begin.
struct Record {
    int line;
    std::vector<std::string> items;
};

// Every line split into items. A quoted item that is not closed on its own line goes on
// over the following lines, keeping their line breaks as part of its text, when its
// closing quote ends the item there (a comma, blanks or the line's end follow it) as the
// writer always leaves it. Otherwise (a stray quote) the item is the rest of its own line
// and the next line is read on its own, so no line is swallowed.
std::vector<Record> readRecords(std::string_view text);

}  // namespace exchangelines
