#include "exchange/TableExport.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <future>
#include <string_view>
#include <vector>

#include "exchange/CommaText.h"
#include "exchange/ExchangeError.h"
#include "store/Query.h"
#include "text/Cp932.h"
#include "text/Utf8.h"

namespace tableexport {
namespace {

// A file whose Shift-JIS bytes are valid UTF-8 with a long sequence reads as UTF-8.
bool readsAsUtf8(std::string_view bytes) {
    bool longSequence = false;
    for (size_t at = 0; at < bytes.size();) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        const utf8::Char c = utf8::decode(bytes, at);
        if (!c.valid) return false;
        if (c.length >= 3) longSequence = true;
        at += c.length;
    }
    return longSequence;
}

// Shift-JIS and glibc's CP932 keep ASCII as it is, so only other values need a look.
bool isAscii(std::string_view value) {
    for (char c : value)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The value of joined (every value that is not ASCII, followed by a line feed) that
// holds offset.
LossyValue locate(const Query& query, size_t offset, LossyValue::Reason reason) {
    const int fields = query.fieldCount();
    size_t start = 0;
    for (int row = 0; row < query.recordCount(); ++row)
        for (int field = 0; field < fields; ++field) {
            const std::string_view value = query.shownText(row, field);
            if (isAscii(value)) continue;
            if (offset < start + value.size()) {
                const utf8::Char c = utf8::decode(value, offset - start);
                return {reason,
                        row,
                        field,
                        std::string(query.shownText(row, 0)),
                        query.fieldName(field),
                        std::string(value.substr(offset - start, c.length)),
                        c.codePoint};
            }
            start += value.size() + 1;
        }
    throw ExchangeError(0, "Shift-JISに変換できません");
}

[[noreturn]] void refuse(const Query& query, int row, int field, const std::string& what) {
    throw ExchangeError(0, "「" + std::string(query.shownText(row, 0)) + "」の" +
                               query.fieldName(field) + "に、" + what + "があります");
}

}  // namespace

std::optional<LossyValue> findLossyValue(const Query& query) {
    std::string joined;
    for (int row = 0; row < query.recordCount(); ++row)
        for (int field = 0; field < query.fieldCount(); ++field) {
            const std::string_view value = query.shownText(row, field);
            if (isAscii(value)) continue;
            joined += value;
            joined += '\n';
        }
    std::string bytes;
    const size_t changed = cp932::firstChangedChar(joined, &bytes);
    if (changed != std::string::npos) {
        std::string unused;
        const bool hasForm =
            cp932::fromUtf8(joined.substr(changed, utf8::decode(joined, changed).length), &unused)
                .has_value();
        return locate(
            query, changed,
            hasForm ? LossyValue::Reason::ReadsBackAsOther : LossyValue::Reason::NoShiftJisForm);
    }
    if (!readsAsUtf8(bytes)) return std::nullopt;
    size_t first = 0;
    while (static_cast<unsigned char>(joined[first]) < 0x80) ++first;
    return locate(query, first, LossyValue::Reason::FileReadsAsUtf8);
}

std::string lossText(const LossyValue& lossy) {
    const std::string shown =
        "「" + lossy.character + "」(" + utf8::codeName(lossy.codePoint) + ")";
    std::string what;
    switch (lossy.reason) {
        case LossyValue::Reason::NoShiftJisForm:
            what = "Shift-JISで書けない文字" + shown;
            break;
        case LossyValue::Reason::ReadsBackAsOther:
            what = "Shift-JISでは別の文字になる文字" + shown;
            break;
        case LossyValue::Reason::FileReadsAsUtf8:
            what = "Shift-JISで書くとUTF-8として読まれる文字" + shown;
            break;
    }
    return "「" + lossy.account + "」の" + lossy.fieldName + "に、" + what + "があります";
}

namespace {

constexpr size_t kPartSize = 1 << 20;
constexpr int kSampleRows = 1000;

// The lines of every row, UTF-8, after start: handed to take a part at a time, whole
// lines of at least partSize bytes (take may move them away), and what is left returned.
template <class Take>
std::string formatRows(const Query& query, const Progress& progress, std::string start,
                       size_t partSize, Take&& take) {
    const int rows = query.recordCount();
    const int fields = query.fieldCount();
    std::string text = std::move(start);
    if (partSize != SIZE_MAX) text.reserve(partSize + partSize / 8);
    std::vector<std::string_view> values(fields);
    for (int row = 0; row < rows; ++row) {
        for (int field = 0; field < fields; ++field) {
            const std::string_view value = query.shownText(row, field);
            if (value.find('\0') != std::string::npos)
                refuse(query, row, field, "書き出せない文字(U+0000)");
            const size_t bad = utf8::firstInvalid(value);
            if (bad != std::string::npos) {
                char code[8];
                std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(value[bad]));
                refuse(query, row, field, std::string("UTF-8として正しくないバイト(") + code + ")");
            }
            values[field] = value;
        }
        commatext::appendLine(text, values);
        if (text.size() >= partSize) {
            take(text);
            text.clear();
            text.reserve(partSize + partSize / 8);
        } else if (row == kSampleRows && partSize == SIZE_MAX) {
            // One string for the whole file: its size guessed from the first rows, so that
            // it is not copied over and over as it grows.
            text.reserve(text.size() / (row + 1) * rows + text.size() / 8);
        }
        if (progress) progress(row + 1, rows);
    }
    return text;
}

}  // namespace

ShiftJisFile exportShiftJis(const Query& query, const Progress& progress) {
    // Each part converts on a thread of its own while the next part is read and formatted.
    std::deque<std::future<std::optional<std::string>>> converting;
    std::string bytes;
    bool exact = true;
    const auto collect = [&](size_t keep) {
        while (converting.size() > keep) {
            const std::optional<std::string> part = converting.front().get();
            converting.pop_front();
            exact = exact && part;
            if (exact) bytes += *part;
        }
    };
    const auto convert = [&](std::string& text) {
        converting.push_back(std::async(std::launch::async,
                                        [part = std::move(text)] { return cp932::exactly(part); }));
        collect(1);
    };
    std::string rest = formatRows(query, progress, "", kPartSize, convert);
    convert(rest);
    collect(0);
    if (exact && !readsAsUtf8(bytes)) return {std::move(bytes), std::nullopt};
    // Rare: the slow search says which value and character.
    auto lossy = findLossyValue(query);
    if (!lossy) throw ExchangeError(0, "Shift-JISに変換できません");
    return {std::string(), std::move(lossy)};
}

std::string exportText(const Query& query, Encoding encoding, const Progress& progress) {
    if (encoding == Encoding::ShiftJis) {
        ShiftJisFile file = exportShiftJis(query, progress);
        if (file.lossy) throw ExchangeError(0, lossText(*file.lossy));
        return std::move(file.bytes);
    }
    return formatRows(query, progress, std::string(exchangeencoding::kBom), SIZE_MAX,
                      [](std::string&) {});
}

}  // namespace tableexport
