/*
 * Turns a source's bytes into UTF-8 text piece by piece, checking each piece before any of it
 * reaches the caller's string, so a piece that throws appends nothing.
 */
#include "exchange/TextDecoder.h"

#include "exchange/ExchangeError.h"
#include "text/Cp932.h"
#include "text/Utf8.h"

using exchangeencoding::Encoding;

TextDecoder::TextDecoder(ByteSource& source, Encoding encoding)
    : pieces_(source), encoding_(encoding) {}

bool TextDecoder::next(std::string& out) {
    std::string_view piece;
    int line = 0;
    if (!pieces_.next(piece, line)) return false;
    const auto invalid = [&](size_t offset, const char* name) {
        throw ExchangeError(line + exchangeencoding::lineOfOffset(piece, offset) - 1,
                            std::string(name) + "として正しくないバイト列があります");
    };
    if (encoding_ == Encoding::Utf8) {
        if (first_ && piece.starts_with(exchangeencoding::kBom))
            piece.remove_prefix(exchangeencoding::kBom.size());
        first_ = false;
        const size_t bad = utf8::firstInvalid(piece);
        if (bad != std::string_view::npos) invalid(bad, "UTF-8");
        out.append(piece);
        return true;
    }
    first_ = false;
    size_t bad = 0;
    const auto text = cp932::toUtf8(std::string(piece), &bad);
    if (!text) invalid(bad, "Shift-JIS");
    out += *text;
    return true;
}
