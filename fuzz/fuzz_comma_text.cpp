// The comma scanner and the writer: any values written as lines read back as exactly
// those values, and a single line splits the same way alone and in the reader.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "exchange/CommaText.h"
#include "exchange/ExchangeReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // As one line: the scanner alone and the reader agree.
    if (input.find_first_of("\r\n") == std::string_view::npos) {
        const auto items = commatext::splitCommaText(input);
        const auto records = readRecords(input);
        FUZZ_CHECK(records.size() == (input.empty() ? 0u : 1u));
        if (!records.empty()) FUZZ_CHECK(records[0].items == items);
    }

    // As values (split at 0xFF, six to a row): written, then read back unchanged.
    std::vector<std::vector<std::string>> rows(1);
    std::string value;
    for (size_t at = 0; at <= input.size(); ++at) {
        if (at < input.size() && static_cast<unsigned char>(input[at]) != 0xFF) {
            value += input[at];
            continue;
        }
        if (rows.back().size() == 6) rows.emplace_back();
        rows.back().push_back(std::move(value));
        value.clear();
    }
    rows.back().resize(6);
    std::string text;
    for (const auto& row : rows) commatext::appendLine(text, {row.begin(), row.end()});
    const auto records = readRecords(text);
    FUZZ_CHECK(records.size() == rows.size());
    int line = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        FUZZ_CHECK(records[i].items == rows[i]);
        FUZZ_CHECK(records[i].line > line);
        line = records[i].line;
    }
    return 0;
}
