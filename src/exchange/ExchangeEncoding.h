#pragma once

#include <string>
#include <string_view>

class ByteSource;

// The bytes of an exchange file as text. The program writes Shift-JIS (CP932), or UTF-8
// with a byte-order mark when a value would not survive Shift-JIS; files made by
// today's Linux tools are UTF-8, often without the mark.
namespace exchangeencoding {

enum class Encoding { ShiftJis, Utf8 };

inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

// UTF-8 when the bytes begin with a byte-order mark, or when they are valid UTF-8 and
// hold a sequence of three or more bytes (all Japanese text does) or are not valid
// Shift-JIS; otherwise Shift-JIS. Plain ASCII counts as Shift-JIS. Reads the source
// through and leaves it rewound.
Encoding detect(ByteSource& source);

// The whole source as UTF-8 text, without a byte-order mark. A NUL byte is kept as it
// is. Throws ExchangeError naming the line of the first byte sequence that is not valid
// in the encoding. Leaves the source at its end.
std::string decode(ByteSource& source, Encoding encoding);

struct DecodedText {
    std::string text;  // UTF-8
    Encoding encoding;
};

// detect and decode of bytes in memory.
DecodedText decode(std::string_view bytes);

// The line (from 1) that holds the byte at offset.
int lineOfOffset(std::string_view bytes, size_t offset);

}  // namespace exchangeencoding
