// The line reader over any text: reading it in pieces, as a file is read, gives the
// same records as reading it whole, with lines that only go forward.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "exchange/ExchangeEncoding.h"
#include "exchange/ExchangeReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte sets how many lines go into a piece.
    const size_t linesPerPiece = data[0] % 7 + 1;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const auto whole = readRecords(text);
    const int lines = exchangeencoding::lineOfOffset(text, text.size());
    int last = 0;
    for (const auto& record : whole) {
        FUZZ_CHECK(record.line > last && record.line <= lines);
        last = record.line;
        if (record.blank)
            for (const auto& item : record.items)
                FUZZ_CHECK(item.find_first_not_of('\0') == std::string::npos);
    }

    // Pieces end just after a break (a CR LF pair kept together), or at the end.
    size_t at = 0;
    ExchangeReader reader([&](std::string& out) {
        if (at >= text.size()) return false;
        size_t end = at;
        for (size_t n = 0; n < linesPerPiece && end < text.size(); ++n) {
            const size_t cut = text.find_first_of("\r\n", end);
            if (cut == std::string_view::npos) {
                end = text.size();
                break;
            }
            end = cut + 1;
            if (text[cut] == '\r' && end < text.size() && text[end] == '\n') ++end;
        }
        out.append(text.substr(at, end - at));
        at = end;
        return true;
    });
    ExchangeReader::Record record;
    size_t i = 0;
    while (reader.next(record)) {
        FUZZ_CHECK(i < whole.size());
        FUZZ_CHECK(record.line == whole[i].line);
        FUZZ_CHECK(record.items == whole[i].items);
        FUZZ_CHECK(record.blank == whole[i].blank);
        ++i;
    }
    FUZZ_CHECK(i == whole.size());
    return 0;
}
