#include "exchange/TableExport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <future>
#include <string_view>
#include <vector>

#include "exchange/CommaText.h"
#include "exchange/ExchangeError.h"
#include "exchange/ExchangeFile.h"
#include "exchange/ExportPieces.h"
#include "exchange/ExportRows.h"
#include "files/AtomicFileWriter.h"
#include "store/Query.h"
#include "text/AsciiRun.h"
#include "text/Cp932.h"
#include "text/Utf8.h"

namespace tableexport {
namespace {

constexpr int kReadRows = 1000;  // rows read from the table at a time
// Bytes of text converted at a time: small enough for the heap to hand the same memory
// back part after part (a block of a megabyte or more is mapped afresh and faulted in).
constexpr size_t kPartSize = 256 * 1024;

// A file whose Shift-JIS bytes are valid UTF-8 with a long sequence reads as UTF-8. The
// file is looked at a part at a time; parts end with a line, so no sequence spans two.
class Utf8Look {
  public:
    void add(std::string_view bytes) {
        for (size_t at = asciirun::end(bytes); valid_ && at < bytes.size();
             at = asciirun::end(bytes, at)) {
            const utf8::Char c = utf8::decode(bytes, at);
            if (!c.valid) valid_ = false;
            if (c.length >= 3) longSequence_ = true;
            at += c.length;
        }
    }
    bool readsAsUtf8() const { return valid_ && longSequence_; }

  private:
    bool valid_ = true;
    bool longSequence_ = false;
};

// Shift-JIS and glibc's CP932 keep ASCII as it is, so only other values need a look.
bool isAscii(std::string_view value) {
    return asciirun::all(value);
}

// The value of joined (every value of rows that is not ASCII, followed by a line feed)
// that holds offset; firstRow is the query's row of rows' first.
LossyValue locate(const Query& query, const ExportRows& rows, int firstRow, size_t offset,
                  LossyValue::Reason reason) {
    const int fields = query.fieldCount();
    size_t start = 0;
    for (int row = 0; row < rows.size(); ++row)
        for (int field = 0; field < fields; ++field) {
            const std::string_view value = rows.cell(row, field);
            if (isAscii(value)) continue;
            if (offset < start + value.size()) {
                const utf8::Char c = utf8::decode(value, offset - start);
                return {reason,
                        firstRow + row,
                        field,
                        std::string(rows.cell(row, 0)),
                        query.fieldName(field),
                        std::string(value.substr(offset - start, c.length)),
                        c.codePoint};
            }
            start += value.size() + 1;
        }
    throw ExchangeError(0, "Shift-JISに変換できません");
}

[[noreturn]] void refuse(const Query& query, std::string_view account, int field,
                         const std::string& what) {
    throw ExchangeError(0, "「" + std::string(account) + "」の" + query.fieldName(field) + "に、" +
                               what + "があります");
}

}  // namespace

std::optional<LossyValue> findLossyValue(const Query& query) {
    // A part of rows at a time: Shift-JIS keeps no state from one value to the next.
    ExportRows rows(query);
    Utf8Look look;
    std::optional<LossyValue> firstOther;
    int firstRow = 0;
    for (; rows.next(kReadRows); firstRow += rows.size()) {
        std::string joined;
        for (int row = 0; row < rows.size(); ++row)
            for (int field = 0; field < query.fieldCount(); ++field) {
                const std::string_view value = rows.cell(row, field);
                if (isAscii(value)) continue;
                joined += value;
                joined += '\n';
            }
        if (joined.empty()) continue;
        std::string bytes;
        const size_t changed = cp932::firstChangedChar(joined, &bytes);
        if (changed != std::string::npos) {
            std::string unused;
            const bool hasForm =
                cp932::fromUtf8(joined.substr(changed, utf8::decode(joined, changed).length),
                                &unused)
                    .has_value();
            return locate(query, rows, firstRow, changed,
                          hasForm ? LossyValue::Reason::ReadsBackAsOther
                                  : LossyValue::Reason::NoShiftJisForm);
        }
        look.add(bytes);
        if (!firstOther) {
            size_t first = 0;
            while (static_cast<unsigned char>(joined[first]) < 0x80) ++first;
            firstOther = locate(query, rows, firstRow, first, LossyValue::Reason::FileReadsAsUtf8);
        }
    }
    if (!look.readsAsUtf8()) return std::nullopt;
    return firstOther;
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

// The lines of the rows rows holds, UTF-8, appended to text; values is room for a row's.
void appendLines(const Query& query, const ExportRows& rows, std::string& text,
                 std::vector<std::string_view>& values) {
    const int fields = query.fieldCount();
    for (int row = 0; row < rows.size(); ++row) {
        const std::string_view account = rows.cell(row, 0);
        for (int field = 0; field < fields; ++field) {
            const std::string_view value = rows.cell(row, field);
            if (value.find('\0') != std::string::npos)
                refuse(query, account, field, "書き出せない文字(U+0000)");
            const size_t bad = utf8::firstInvalid(value);
            if (bad != std::string::npos) {
                char code[8];
                std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(value[bad]));
                refuse(query, account, field,
                       std::string("UTF-8として正しくないバイト(") + code + ")");
            }
            values[field] = value;
        }
        commatext::appendLine(text, values);
    }
}

// The lines of every row, UTF-8, read from the table: handed to take a part at a time,
// whole lines of at least kPartSize bytes (take may move them away), the rest at the end.
// take returns whether to go on.
template <class Take>
void formatRows(const Query& query, const Progress& progress, Take&& take) {
    const int total = query.recordCount();
    ExportRows rows(query);
    std::string text;
    text.reserve(kPartSize + kPartSize / 8);
    std::vector<std::string_view> values(query.fieldCount());
    int done = 0;
    while (rows.next(kReadRows)) {
        appendLines(query, rows, text, values);
        done += rows.size();
        if (progress) progress(done, std::max(total, done));
        if (text.size() >= kPartSize) {
            if (!take(text)) return;
            text.clear();
            text.reserve(kPartSize + kPartSize / 8);
        }
    }
    if (!text.empty()) take(text);
}

// The value a Shift-JIS file would change, once the text is known not to convert back
// unchanged: rare, so the slow search says which value and character.
LossyValue firstLossyValue(const Query& query) {
    auto lossy = findLossyValue(query);
    if (!lossy) throw ExchangeError(0, "Shift-JISに変換できません");
    return *lossy;
}

// Pieces read on two threads (ExportPieces), each converted on the thread that read it;
// nullopt in the outer optional when the table does not allow it, and nothing was written.
std::optional<std::optional<LossyValue>> writePieces(const Query& query, Encoding encoding,
                                                     const Sink& sink, const Progress& progress) {
    const bool shiftJis = encoding == Encoding::ShiftJis;
    auto pieces = ExportPieces::start(query, [&query, shiftJis](const ExportRows& rows) {
        ExportPieces::Piece piece;
        std::vector<std::string_view> values(query.fieldCount());
        appendLines(query, rows, piece.text, values);
        if (shiftJis) {
            std::optional<std::string> converted = cp932::exactly(piece.text);
            piece.exact = converted.has_value();
            piece.text = converted ? std::move(*converted) : std::string();
        }
        return piece;
    });
    if (!pieces) return std::nullopt;
    if (!shiftJis) sink(exchangeencoding::kBom);
    const int total = query.recordCount();
    Utf8Look look;
    int done = 0;
    while (auto piece = pieces->next()) {
        if (!piece->exact) {
            pieces.reset();
            return firstLossyValue(query);
        }
        if (shiftJis) look.add(piece->text);
        sink(piece->text);
        done += piece->rows;
        if (progress) progress(done, std::max(total, done));
    }
    pieces.reset();
    if (look.readsAsUtf8()) return firstLossyValue(query);
    return std::optional<LossyValue>();
}

// Shift-JIS: each part converts on a thread of its own while the next parts are read and
// formatted (at most two at once, so that little text waits), and goes to sink once it is
// known to convert back unchanged.
std::optional<LossyValue> writeShiftJis(const Query& query, const Sink& sink,
                                        const Progress& progress) {
    std::deque<std::future<std::optional<std::string>>> converting;
    bool exact = true;
    Utf8Look look;
    const auto collect = [&](size_t keep) {
        while (converting.size() > keep) {
            const std::optional<std::string> part = converting.front().get();
            converting.pop_front();
            exact = exact && part;
            if (!exact) continue;
            look.add(*part);
            sink(*part);
        }
    };
    try {
        formatRows(query, progress, [&](std::string& text) {
            converting.push_back(std::async(
                std::launch::async, [part = std::move(text)] { return cp932::exactly(part); }));
            collect(2);
            return exact;
        });
        collect(0);
    } catch (...) {
        for (auto& part : converting) part.wait();  // they hold the text; let them end first
        throw;
    }
    if (exact && !look.readsAsUtf8()) return std::nullopt;
    return firstLossyValue(query);
}

// Stops the file's writer: the value is handed back, and the file stays as it was.
struct Refused {};

}  // namespace

std::optional<LossyValue> writeText(const Query& query, Encoding encoding, const Sink& sink,
                                    const Progress& progress) {
    if (auto written = writePieces(query, encoding, sink, progress)) return *written;
    if (encoding == Encoding::ShiftJis) return writeShiftJis(query, sink, progress);
    sink(exchangeencoding::kBom);
    formatRows(query, progress, [&](const std::string& text) {
        sink(text);
        return true;
    });
    return std::nullopt;
}

std::optional<LossyValue> exportFile(const Query& query, Encoding encoding, const std::string& path,
                                     const Progress& progress) {
    std::optional<LossyValue> lossy;
    try {
        exchangefile::writeReplacing(path, [&](const AtomicFileWriter::Sink& file) {
            lossy = writeText(
                query, encoding,
                [&](std::string_view bytes) {
                    file(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
                },
                progress);
            if (lossy) throw Refused{};
        });
    } catch (const Refused&) {
    }
    return lossy;
}

std::string exportText(const Query& query, Encoding encoding, const Progress& progress) {
    std::string bytes;
    const auto lossy = writeText(
        query, encoding, [&](std::string_view part) { bytes += part; }, progress);
    if (lossy) throw ExchangeError(0, lossText(*lossy));
    return bytes;
}

}  // namespace tableexport
