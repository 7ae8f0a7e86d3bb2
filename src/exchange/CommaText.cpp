#include "exchange/CommaText.h"

namespace commatext {

bool isBlank(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x01 && u <= 0x20;
}

size_t scanQuoted(std::string_view text, size_t from, size_t end, std::string& out) {
    size_t at = from;
    while (at < end) {
        const size_t quote = text.find('"', at);
        if (quote == std::string_view::npos || quote >= end) break;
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

std::vector<std::string> SplitCommaText(std::string_view line) {
    std::vector<std::string> items;
    const size_t end = line.size();
    size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < end && isBlank(line[at])) ++at;
    };
    skipBlanks();
    while (at < end) {
        std::string item;
        if (line[at] == '"') {
            const size_t close = scanQuoted(line, at + 1, end, item);
            at = close == std::string_view::npos ? end : close + 1;
        } else {
            const size_t start = at;
            while (at < end && !isBlank(line[at]) && line[at] != ',') ++at;
            item.assign(line.substr(start, at - start));
        }
        items.push_back(std::move(item));
        skipBlanks();
        if (at < end && line[at] == ',') {
            ++at;
            skipBlanks();
        }
    }
    return items;
}

bool needsQuotes(std::string_view value) {
    if (!value.empty() && value.front() == '"') return true;
    for (char c : value)
        if (isBlank(c) || c == ',') return true;
    return false;
}

std::string itemText(std::string_view value) {
    if (!needsQuotes(value)) return std::string(value);
    std::string item = "\"";
    for (char c : value) {
        if (c == '"') item += '"';
        item += c;
    }
    item += '"';
    return item;
}

void appendLine(std::string& out, const std::vector<std::string_view>& values) {
    for (std::string_view value : values) {
        if (needsQuotes(value))
            out += itemText(value);
        else
            out.append(value);
        out += ',';
    }
    out += "\r\n";
}

}  // namespace commatext
