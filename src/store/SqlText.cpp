/*
 * Copies the SQL from left to right and swaps the file name for the quoted table name wherever it
 * stands as a whole word or fills a pair of double quotes, in any letter case. No SQL is parsed;
 * only quotes and word edges are looked at.
 */
#include "store/SqlText.h"

#include <algorithm>
#include <cctype>

#include "store/TableFile.h"
#include "store/TableFileName.h"

namespace sqltext {
namespace {

// Bytes from 0x80 up belong to multi-byte UTF-8 characters. Counting them as word characters keeps
// a name from matching next to Japanese text.
bool isWordChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || u >= 0x80;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string resolveTableName(const std::string& sql) {
    constexpr std::string_view kFileName = tablefilename::kName;
    const std::string replacement = std::string("\"") + TableFile::kTableName + "\"";
    std::string out;
    out.reserve(sql.size());
    const std::string_view text(sql);
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\'') {
            const size_t end = text.find('\'', i + 1);
            // An unclosed literal runs to the end of the text. A doubled quote needs no special
            // case: 'it''s' is copied as two literals, one right after the other.
            const size_t stop = end == std::string_view::npos ? text.size() : end + 1;
            out.append(text.substr(i, stop - i));
            i = stop;
            continue;
        }
        const bool quoted = text[i] == '"';
        const size_t start = quoted ? i + 1 : i;
        const bool atWordStart = quoted || i == 0 || !isWordChar(text[i - 1]);
        // With N as the file name, N and "N" are replaced, while xN fails here and N2 fails at the
        // check of the byte after it.
        if (atWordStart && equalsIgnoreCase(text.substr(start, kFileName.size()), kFileName)) {
            size_t end = start + kFileName.size();
            if (quoted && end < text.size() && text[end] == '"') {
                out += replacement;
                i = end + 1;
                continue;
            }
            if (!quoted && (end == text.size() || !isWordChar(text[end]))) {
                out += replacement;
                i = end;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

}  // namespace sqltext
