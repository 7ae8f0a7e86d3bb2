#pragma once

#include <memory>
#include <string>
#include <string_view>

class ByteSource;

// A source's bytes in pieces of a few hundred kilobytes, each cut just after a line break (or
// at the end), so that no character is ever split: CR and LF are never part of a
// multibyte character in Shift-JIS or UTF-8. A CR LF pair is never split either.
class LinePieces {
  public:
    explicit LinePieces(ByteSource& source);

    // The next piece, valid until the next call, and the line (from 1) it begins on;
    // false at the end.
    bool next(std::string_view& piece, int& firstLine);

  private:
    ByteSource& source_;
    std::unique_ptr<char[]> block_;
    std::string carry_;
    size_t given_ = 0;  // bytes of carry_ handed out by the last call
    int line_ = 1;
    bool end_ = false;
};
