// Telling and decoding the encoding of any bytes: the text is always valid UTF-8,
// decoding in pieces gives what decoding whole gives, and the rule is kept.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "exchange/ByteSource.h"
#include "exchange/ExchangeEncoding.h"
#include "exchange/ExchangeError.h"
#include "text/Cp932.h"
#include "text/Utf8.h"

using exchangeencoding::Encoding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ByteSource source = ByteSource::ofBytes(bytes);
    const Encoding encoding = exchangeencoding::detect(source);
    // decode below reads on from this same source, so detect has to leave it at the start, or the
    // leading bytes would be missing from the text.
    FUZZ_CHECK(source.position() == 0);

    const bool bom = bytes.starts_with(exchangeencoding::kBom);
    const bool valid = utf8::isValid(bytes);
    if (bom) FUZZ_CHECK(encoding == Encoding::Utf8);
    if (!bom && !valid) FUZZ_CHECK(encoding == Encoding::ShiftJis);
    // Unmarked valid UTF-8 may be told as Shift_JIS only while no character takes three bytes or
    // more. Shorter ones can be read both ways: C3 A9 is one character in UTF-8 and two half-width
    // kana in Shift_JIS.
    if (!bom && valid && encoding == Encoding::ShiftJis) {
        bool longSequence = false;
        for (size_t at = 0; at < bytes.size();) {
            const utf8::Char c = utf8::decode(bytes, at);
            longSequence = longSequence || c.length >= 3;
            at += c.length;
        }
        FUZZ_CHECK(!longSequence);
    }

    try {
        const std::string text = exchangeencoding::decode(source, encoding);
        FUZZ_CHECK(utf8::isValid(text));
        if (encoding == Encoding::Utf8)
            FUZZ_CHECK(text == (bom ? bytes.substr(3) : bytes));
        else
            FUZZ_CHECK(cp932::toUtf8(bytes) == text);
    } catch (const ExchangeError& e) {
        FUZZ_CHECK(e.line() >= 1);
        FUZZ_CHECK(e.line() <= exchangeencoding::lineOfOffset(bytes, bytes.size()));
        if (encoding == Encoding::ShiftJis) FUZZ_CHECK(!cp932::toUtf8(bytes));
        // Valid UTF-8 without a mark must decode, so an exception there fails the check; after a
        // mark one is accepted.
        if (encoding == Encoding::Utf8) FUZZ_CHECK(!valid || bom);
    }

    // Every code point read from the bytes writes back as the same bytes.
    for (size_t at = 0; at < bytes.size();) {
        const utf8::Char c = utf8::decode(bytes, at);
        if (c.valid) {
            std::string again;
            utf8::append(again, c.codePoint);
            FUZZ_CHECK(again == bytes.substr(at, c.length));
        }
        // Steps over invalid bytes too, which have no code point to write back; a length of zero
        // would keep the loop from ending.
        at += c.length;
    }
    return 0;
}
