#pragma once

#include <string>

// The bytes of an exchange file as text. The program writes Shift-JIS (CP932); files
// made by today's Linux tools are UTF-8, which is told apart by its byte-order mark or
// by being valid UTF-8 with bytes above 0x7F.
namespace exchangeencoding {

enum class Encoding { ShiftJis, Utf8 };

struct DecodedText {
    std::string text;  // UTF-8
    Encoding encoding;
};

// A NUL byte ends the text; what follows it is ignored. Throws ExchangeError naming the
// line of the first byte sequence that is not valid in the file's encoding.
DecodedText decode(std::string bytes);

// Offset of the first byte that does not belong to valid UTF-8; npos when all do.
size_t firstInvalidUtf8(const std::string& bytes);

// The line (from 1) that holds the byte at offset.
int lineOfOffset(const std::string& bytes, size_t offset);

}  // namespace exchangeencoding
