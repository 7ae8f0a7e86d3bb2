#pragma once

#include <optional>
#include <string>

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
// when every value survives Shift-JIS and back.
std::optional<LossyValue> findLossyValue(const Query& query);

// For the user: "「Smile」の備考に、Shift-JISで書けない文字「😀」(U+1F600)があります".
std::string lossText(const LossyValue& lossy);

// The Shift-JIS exchange file of every row of an open query (as exportText writes it), or,
// when a value would not survive it, the first such value and no bytes. Throws as
// exportText does for a NUL or bytes that are not UTF-8.
struct ShiftJisFile {
    std::string bytes;
    std::optional<LossyValue> lossy;
};
ShiftJisFile exportShiftJis(const Query& query, const Progress& progress = {});

// The exchange file of every row of an open query, in its order, with the fields in the
// query's own (the table's) order, each value followed by a comma, CR LF after every
// line; values that would not read back in their plain form are double-quoted.
// Shift-JIS: the CP932 bytes, no byte-order mark; throws ExchangeError with lossText
// when findLossyValue finds a value, so nothing is ever changed on the way.
// Utf8: a byte-order mark, then UTF-8; every value survives.
// Either way throws ExchangeError naming the account and field of a value that holds a
// NUL (which would end the value) or, for UTF-8, bytes that are not UTF-8.
std::string exportText(const Query& query, Encoding encoding, const Progress& progress = {});

}  // namespace tableexport
