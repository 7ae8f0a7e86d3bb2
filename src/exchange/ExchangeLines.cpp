/*
 * Splits a decoded text into lines first, then walks the lines to build records of items.
 * RecordReader keeps the current line in line_, which readRecord moves forward when a quoted item
 * runs over several lines, so that read goes on after the last line used. The text is only viewed,
 * not copied, and must stay alive while it is read.
 */
#include "exchange/ExchangeLines.h"

#include "exchange/CommaText.h"

namespace exchangelines {

std::vector<LineSpan> splitLines(std::string_view text) {
    std::vector<LineSpan> lines;
    size_t start = 0;
    size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c != '\r' && c != '\n') {
            ++at;
            continue;
        }
        // "a\r\nb\n" gives the spans 0 to 1 and 3 to 4. After the last break start equals the
        // size, so no empty line is added.
        lines.push_back({start, at});
        at += (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1;
        start = at;
    }
    if (start < text.size()) lines.push_back({start, text.size()});
    return lines;
}

namespace {

using commatext::isBlank;

// After a closing quote at quote: only blanks, then a comma or the line's end.
bool endsItem(std::string_view text, size_t quote, size_t lineEnd) {
    size_t at = quote + 1;
    while (at < lineEnd && isBlank(text[at])) ++at;
    return at == lineEnd || text[at] == ',';
}

class RecordReader {
  public:
    explicit RecordReader(std::string_view text) : text_(text), lines_(splitLines(text)) {}

    std::vector<Record> read() {
        std::vector<Record> records;
        while (line_ < lines_.size()) {
            records.push_back(readRecord());
            ++line_;
        }
        return records;
    }

  private:
    // The same steps as SplitCommaText, on the text of the current line, except that a
    // quoted item may carry the record over to a later line.
    Record readRecord() {
        // The line number is taken before line_ can move, so a record over several lines carries
        // the number of its first.
        Record record{static_cast<int>(line_) + 1, {}};
        size_t at = lines_[line_].begin;
        size_t end = lines_[line_].end;
        const auto skipBlanks = [&] {
            while (at < end && isBlank(text_[at])) ++at;
        };
        skipBlanks();
        while (at < end) {
            std::string item;
            if (text_[at] == '"') {
                size_t close = commatext::scanQuoted(text_, at + 1, end, item);
                if (close == std::string_view::npos) {
                    // The second scan fills a string of its own: if the quote proves stray, item
                    // still holds the rest of its own line. In "\"a\r\nb\",c" the closing quote is
                    // at 5 with a comma after it, so the record has the items "a\r\nb" and "c";
                    // with "\"a\r\nb\"c" the first record is just "a".
                    std::string longer;
                    close = commatext::scanQuoted(text_, at + 1, text_.size(), longer);
                    if (close != std::string_view::npos &&
                        endsItem(text_, close, lineEndAt(close))) {
                        item = std::move(longer);
                        while (lines_[line_].end <= close) ++line_;
                        end = lines_[line_].end;
                    }
                }
                // A closing quote that was turned down lies on a later line, at or past end, so
                // the scan stops at the end of this line.
                at = close == std::string_view::npos || close >= end ? end : close + 1;
            } else {
                const size_t start = at;
                while (at < end && !isBlank(text_[at]) && text_[at] != ',') ++at;
                item.assign(text_.substr(start, at - start));
            }
            record.items.push_back(std::move(item));
            skipBlanks();
            // Blanks alone also part items, so "a b" gives two. ",a" gives an empty item and "a",
            // while "a," gives only "a".
            if (at < end && text_[at] == ',') {
                ++at;
                skipBlanks();
            }
        }
        return record;
    }

    // End of the line that holds position pos, at or after the current line.
    size_t lineEndAt(size_t pos) const {
        // A quote is never part of a line break, so some line holds it and the search ends within
        // lines_.
        size_t line = line_;
        while (lines_[line].end <= pos) ++line;
        return lines_[line].end;
    }

    std::string_view text_;
    std::vector<LineSpan> lines_;
    size_t line_ = 0;
};

}  // namespace

std::vector<Record> readRecords(std::string_view text) {
    return RecordReader(text).read();
}

}  // namespace exchangelines
