#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/ExchangeEncoding.h"
#include "exchange/Progress.h"

class Query;

namespace tableexport {

using exchangeencoding::Encoding;

// A value that a Shift-JIS file cannot bring back unchanged, and the first character
// of it that goes wrong.
struct LossyValue {
    enum class Reason {
        NoShiftJisForm,    // the character has none (😀, ¦, 𠮷)
        ReadsBackAsOther,  // Shift-JIS holds it only as another character (¥ as \, 〜 as ～)
        FileReadsAsUtf8,   // the file's bytes would look like UTF-8 when read back
    };
    Reason reason;
    int row;                // in the query's order
    int field;              // field position
    std::string account;    // software name of the row
    std::string fieldName;  // e.g. "パスワード"
    std::string character;  // the character, as UTF-8
    char32_t codePoint;
};

// The first value, in the query's order, that a Shift-JIS file would change; nullopt
// when every value survives Shift-JIS and back. Reads the rows from the table.
std::optional<LossyValue> findLossyValue(const Query& query);

// For the user: "「Smile」の備考に、Shift-JISで書けない文字「😀」(U+1F600)があります".
std::string lossText(const LossyValue& lossy);

// Takes the bytes of the file a part at a time.
using Sink = std::function<void(std::string_view bytes)>;

// The exchange file of every row of an open query, in its order, with the fields in the
// query's own (the table's) order, each value followed by a comma, CR LF after every
// line; values that would not read back in their plain form are double-quoted. The rows
// are read from the table a part at a time (not through the query's rows: changes it
// has not stored are not written) and handed to sink as they are made.
// Shift-JIS: the CP932 bytes, no byte-order mark. When a value would not survive it,
// stops and returns the first such value; what sink took by then is no whole file.
// Utf8: a byte-order mark, then UTF-8; every value survives.
// Either way throws ExchangeError naming the account and field of a value that holds a
// NUL (which would end the value) or, for UTF-8, bytes that are not UTF-8.
std::optional<LossyValue> writeText(const Query& query, Encoding encoding, const Sink& sink,
                                    const Progress& progress = {});

// writeText into the file at path, all or nothing (exchangefile::writeReplacing): when it
// returns a value Shift-JIS would change, or throws, the file is as it was.
std::optional<LossyValue> exportFile(const Query& query, Encoding encoding, const std::string& path,
                                     const Progress& progress = {});

// writeText into memory; throws ExchangeError with lossText for a value Shift-JIS would
// change.
std::string exportText(const Query& query, Encoding encoding, const Progress& progress = {});

}  // namespace tableexport
