#pragma once

#include <string>

#include "exchange/ExchangeEncoding.h"
#include "exchange/LinePieces.h"

// A source's text as UTF-8, decoded a piece at a time so that a large file is never
// held whole. A byte-order mark at the start of UTF-8 is dropped; a NUL byte is kept.
class TextDecoder {
  public:
    TextDecoder(ByteSource& source, exchangeencoding::Encoding encoding);

    // Appends the next piece of text (ending just after a line break, or at the end) to
    // out; false at the end. Throws ExchangeError naming the line of a byte sequence
    // that is not valid in the encoding.
    bool next(std::string& out);

  private:
    LinePieces pieces_;
    exchangeencoding::Encoding encoding_;
    bool first_ = true;
};
