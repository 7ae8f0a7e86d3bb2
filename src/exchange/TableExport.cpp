#include "exchange/TableExport.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "exchange/CommaText.h"
#include "exchange/ExchangeError.h"
#include "store/TQuery.h"
#include "text/Cp932.h"

namespace tableexport {
namespace {

// Code point of the UTF-8 character that starts ch.
unsigned codePoint(const std::string& ch) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(ch[i]) & 0x3Fu; };
    const auto lead = static_cast<unsigned char>(ch.empty() ? 0 : ch[0]);
    if (lead < 0x80) return lead;
    if (lead >= 0xF0 && ch.size() >= 4)
        return ((lead & 0x07u) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
    if (lead >= 0xE0 && ch.size() >= 3) return ((lead & 0x0Fu) << 12) | (byte(1) << 6) | byte(2);
    if (lead >= 0xC0 && ch.size() >= 2) return ((lead & 0x1Fu) << 6) | byte(1);
    return lead;
}

[[noreturn]] void refuse(const TQuery& query, int row, int field, const std::string& ch,
                         const char* why) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", codePoint(ch));
    const std::string shown = ch == std::string(1, '\0') ? std::string() : "「" + ch + "」";
    throw ExchangeError(0, "「" + std::string(query.ShownText(row, 0)) + "」の" +
                               query.FieldName(field) + "に、" + why + shown + "(" + code +
                               ")があります");
}

// The value that holds the first character Shift-JIS cannot take; only looked for once
// the whole text has failed to convert, so the usual path converts once.
[[noreturn]] void findUnwritable(const TQuery& query, int rows) {
    for (int row = 0; row < rows; ++row)
        for (int field = 0; field < query.FieldCount(); ++field) {
            std::string bad;
            if (!cp932::fromUtf8(std::string(query.ShownText(row, field)), &bad))
                refuse(query, row, field, bad, "Shift-JISで書けない文字");
        }
    throw ExchangeError(0, "Shift-JISに変換できません");
}

}  // namespace

std::string exportText(const TQuery& query, const Progress& progress) {
    const int rows = query.RecordCount();
    const int fields = query.FieldCount();
    std::string text;
    std::vector<std::string_view> values(fields);
    for (int row = 0; row < rows; ++row) {
        for (int field = 0; field < fields; ++field) {
            const std::string_view value = query.ShownText(row, field);
            if (value.find('\0') != std::string_view::npos)
                refuse(query, row, field, std::string(1, '\0'), "書き出せない文字");
            values[field] = value;
        }
        commatext::appendLine(text, values);
        if (progress) progress(row + 1, rows);
    }
    auto bytes = cp932::fromUtf8(text);
    if (!bytes) findUnwritable(query, rows);
    return std::move(*bytes);
}

}  // namespace tableexport
