/*
 * Tells whether exchange bytes are UTF-8 or Shift-JIS and turns them into UTF-8 text. detect goes
 * through the source once or twice by way of LinePieces and rewinds it after each pass, so that
 * decode can start at the first byte. The decode for bytes in memory runs both on one ByteSource.
 */
#include "exchange/ExchangeEncoding.h"

#include <algorithm>

#include "exchange/ByteSource.h"
#include "exchange/LinePieces.h"
#include "exchange/TextDecoder.h"
#include "text/Cp932.h"
#include "text/Utf8.h"

namespace exchangeencoding {

int lineOfOffset(std::string_view bytes, size_t offset) {
    int line = 1;
    const size_t end = std::min(offset, bytes.size());
    // For "a\r\nb" and offset 3 the answer is 2, since CR LF is stepped over as one break. An
    // offset past the end counts the breaks of all the bytes.
    for (size_t at = 0; at < end; ++at) {
        if (bytes[at] == '\r') {
            ++line;
            if (at + 1 < end && bytes[at + 1] == '\n') ++at;
        } else if (bytes[at] == '\n') {
            ++line;
        }
    }
    return line;
}

Encoding detect(ByteSource& source) {
    bool bom = false;
    bool valid = true;
    bool longSequence = false;
    bool ascii = true;
    {
        LinePieces pieces(source);
        std::string_view piece;
        int line = 0;
        bool first = true;
        while (valid && pieces.next(piece, line)) {
            // The mark counts only at the very start, and it settles the answer without reading
            // further.
            if (first && piece.starts_with(kBom)) {
                bom = true;
                break;
            }
            first = false;
            for (size_t at = 0; at < piece.size();) {
                if (static_cast<unsigned char>(piece[at]) < 0x80) {
                    ++at;
                    continue;
                }
                ascii = false;
                const utf8::Char c = utf8::decode(piece, at);
                if (!c.valid) {
                    valid = false;
                    break;
                }
                if (c.length >= 3) longSequence = true;
                at += c.length;
            }
        }
    }
    source.rewind();
    if (bom) return Encoding::Utf8;
    // Bytes that are not valid UTF-8 are not tested as Shift-JIS here; decode finds out whether
    // they are.
    if (!valid || ascii) return Encoding::ShiftJis;
    if (longSequence) return Encoding::Utf8;
    // Only two-byte sequences: Latin text in UTF-8, or Shift-JIS that happens to look so.
    bool shiftJis = true;
    {
        // "é" in UTF-8 is C3 A9, which is also two half-width katakana in Shift-JIS, so such bytes
        // come out as Shift-JIS.
        LinePieces pieces(source);
        std::string_view piece;
        int line = 0;
        while (shiftJis && pieces.next(piece, line))
            shiftJis = cp932::toUtf8(std::string(piece)).has_value();
    }
    source.rewind();
    return shiftJis ? Encoding::ShiftJis : Encoding::Utf8;
}

std::string decode(ByteSource& source, Encoding encoding) {
    TextDecoder decoder(source, encoding);
    std::string text;
    while (decoder.next(text)) {
    }
    return text;
}

DecodedText decode(std::string_view bytes) {
    ByteSource source = ByteSource::ofBytes(bytes);
    const Encoding encoding = detect(source);
    return {decode(source, encoding), encoding};
}

}  // namespace exchangeencoding
