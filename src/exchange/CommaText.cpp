#include "exchange/CommaText.h"

#include <cstdint>
#include <cstring>

namespace commatext {

bool isBlank(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x01 && u <= 0x20;
}

namespace {

// The next double quote in [from, end); npos when none.
size_t findQuote(std::string_view text, size_t from, size_t end) {
    if (from >= end) return std::string_view::npos;
    const void* hit = std::memchr(text.data() + from, '"', end - from);
    return hit ? static_cast<const char*>(hit) - text.data() : std::string_view::npos;
}

// A quoted item whose text starts at from (just after its opening quote) and may run up
// to end. Appends its text to out and returns the position of the closing quote, or
// npos when none comes before end (out then holds all the text up to end).
size_t scanQuoted(std::string_view text, size_t from, size_t end, std::string& out) {
    size_t at = from;
    while (at < end) {
        const size_t quote = findQuote(text, at, end);
        if (quote == std::string_view::npos) break;
        out.append(text.substr(at, quote - at));
        if (quote + 1 < end && text[quote + 1] == '"') {
            out += '"';
            at = quote + 2;
            continue;
        }
        return quote;
    }
    if (at < end) out.append(text.substr(at, end - at));
    return std::string_view::npos;
}

}  // namespace

size_t scanRecord(std::string_view text, size_t begin, size_t end, std::vector<std::string>& items,
                  const Carry& carry) {
    items.clear();
    size_t at = begin;
    const auto skipBlanks = [&] {
        while (at < end && isBlank(text[at])) ++at;
    };
    skipBlanks();
    while (at < end) {
        std::string item;
        if (text[at] == '"') {
            size_t close = scanQuoted(text, at + 1, end, item);
            if (close == std::string_view::npos && carry) {
                const Carried carried = carry(at);
                text = carried.text;
                if (carried.close != std::string_view::npos) {
                    item.clear();
                    close = scanQuoted(text, at + 1, carried.close + 1, item);
                    end = carried.lineEnd;
                }
            }
            at = close == std::string_view::npos ? end : close + 1;
        } else {
            const size_t start = at;
            while (at < end && !isBlank(text[at]) && text[at] != ',') ++at;
            item.assign(text.substr(start, at - start));
        }
        items.push_back(std::move(item));
        skipBlanks();
        if (at < end && text[at] == ',') {
            ++at;
            skipBlanks();
        }
    }
    return end;
}

std::vector<std::string> splitCommaText(std::string_view line) {
    std::vector<std::string> items;
    scanRecord(line, 0, line.size(), items);
    return items;
}

namespace {

bool quotedForm(char c) {
    return isBlank(c) || c == ',';
}

// Whether a byte of the eight in word may be blank or a comma: a byte below 0x21, or 0x2C.
// Never false when one is; bytes of 0x80 and above count as neither.
bool mayHoldQuotedForm(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    const std::uint64_t below = (word - kOnes * 0x21) & ~word & kHighBits;
    const std::uint64_t commas = word ^ (kOnes * ',');
    return (below | ((commas - kOnes) & ~commas & kHighBits)) != 0;
}

}  // namespace

bool needsQuotes(std::string_view value) {
    if (!value.empty() && value.front() == '"') return true;
    // Eight bytes at a time: a value is read for this on every line of an export.
    size_t at = 0;
    for (; at + 8 <= value.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, value.data() + at, sizeof word);
        if (!mayHoldQuotedForm(word)) continue;
        for (size_t i = at; i < at + 8; ++i)
            if (quotedForm(value[i])) return true;
    }
    for (; at < value.size(); ++at)
        if (quotedForm(value[at])) return true;
    return false;
}

namespace {

// Appends the item of value, as itemText gives it, without a string of its own.
void appendItem(std::string& out, std::string_view value) {
    if (!needsQuotes(value)) {
        out.append(value);
        return;
    }
    out += '"';
    for (size_t at = 0;;) {
        const size_t quote = value.find('"', at);
        out.append(value.substr(at, quote == std::string_view::npos ? quote : quote + 1 - at));
        if (quote == std::string_view::npos) break;
        out += '"';  // a quote inside is doubled
        at = quote + 1;
    }
    out += '"';
}

}  // namespace

std::string itemText(std::string_view value) {
    std::string item;
    appendItem(item, value);
    return item;
}

void appendLine(std::string& out, const std::vector<std::string_view>& values) {
    for (std::string_view value : values) {
        appendItem(out, value);
        out += ',';
    }
    out += "\r\n";
}

}  // namespace commatext
