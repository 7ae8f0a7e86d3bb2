#include "exchange/ExchangeEncoding.h"

#include <algorithm>

#include "exchange/ExchangeError.h"
#include "text/Cp932.h"

namespace exchangeencoding {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

size_t firstInvalidUtf8(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t at = 0;
    while (at < n) {
        const unsigned char c = p[at];
        if (c < 0x80) {
            ++at;
            continue;
        }
        size_t len;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return at;
        }
        if (at + len > n) return at;
        for (size_t i = 1; i < len; ++i) {
            if (!isContinuation(p[at + i])) return at;
            cp = (cp << 6) | (p[at + i] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return at;
        at += len;
    }
    return std::string::npos;
}

int lineOfOffset(const std::string& bytes, size_t offset) {
    int line = 1;
    const size_t end = std::min(offset, bytes.size());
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

DecodedText decode(std::string bytes) {
    const size_t nul = bytes.find('\0');
    if (nul != std::string::npos) bytes.resize(nul);

    if (bytes.starts_with(kBom)) {
        bytes.erase(0, kBom.size());
        const size_t bad = firstInvalidUtf8(bytes);
        if (bad != std::string::npos)
            throw ExchangeError(lineOfOffset(bytes, bad),
                                "UTF-8として正しくないバイト列があります");
        return {std::move(bytes), Encoding::Utf8};
    }
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii && firstInvalidUtf8(bytes) == std::string::npos)
        return {std::move(bytes), Encoding::Utf8};

    size_t bad = 0;
    auto text = cp932::toUtf8(bytes, &bad);
    if (!text)
        throw ExchangeError(lineOfOffset(bytes, bad),
                            "Shift-JISとして正しくないバイト列があります");
    return {std::move(*text), Encoding::ShiftJis};
}

}  // namespace exchangeencoding
