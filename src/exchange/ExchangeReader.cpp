/*
 * Builds records one at a time over a window of text that grows when more is needed and is cut at
 * the front once enough has been read. next hands each line to commatext::scanRecord with a carry
 * that looks for the closing quote on later lines. Positions within window_ change when it is cut,
 * so the remembered quote search keeps offsets in the whole text, with base_ to convert between
 * them.
 */
#include "exchange/ExchangeReader.h"

#include <algorithm>

#include "exchange/CommaText.h"
#include "exchange/ExchangeEncoding.h"

namespace {

constexpr size_t npos = std::string::npos;
constexpr size_t kKeep = 1 << 20;  // text already read is dropped once this much has gathered

bool isBreak(char c) {
    return c == '\r' || c == '\n';
}

}  // namespace

ExchangeReader::ExchangeReader(More more) : more_(std::move(more)) {}

bool ExchangeReader::fill() {
    if (end_) return false;
    const size_t before = window_.size();
    // A producer may return true without adding anything, so it is asked again until the window
    // grows or the text ends.
    while (window_.size() == before)
        if (!more_(window_)) {
            end_ = true;
            return false;
        }
    return true;
}

bool ExchangeReader::has(size_t pos) {
    while (pos >= window_.size())
        if (!fill()) return false;
    return true;
}

size_t ExchangeReader::lineEndFrom(size_t pos) {
    // Pieces end just after a break, so a line that has begun is whole in the window.
    const auto it = std::find_if(window_.begin() + pos, window_.end(), isBreak);
    return static_cast<size_t>(it - window_.begin());
}

size_t ExchangeReader::nextOddRun(size_t from) {
    const size_t whole = base_ + from;
    // The last answer still holds if this search starts between the earlier start and the run
    // found. With a run at 50 found from 10, a search from 30 is answered at once and one from 60
    // scans again.
    if (oddFrom_ != npos && oddFrom_ <= whole && (oddEnd_ == npos || oddStart_ >= whole))
        return oddEnd_ == npos ? npos : oddEnd_ - base_;
    oddFrom_ = whole;
    size_t pos = from;
    for (;;) {
        const size_t quote = window_.find('"', pos);
        if (quote == npos) {
            // After a fill only the new text is searched.
            pos = window_.size();
            if (fill()) continue;
            oddEnd_ = npos;
            return npos;
        }
        size_t end = quote;
        while (has(end + 1) && window_[end + 1] == '"') ++end;
        // The difference is one less than the run's length: three quotes give 2, an odd run, whose
        // last quote closes the item.
        if ((end - quote) % 2 == 0) {
            oddStart_ = base_ + quote;
            oddEnd_ = base_ + end;
            return end;
        }
        pos = end + 1;
    }
}

// Reads the opening quote's item as the scanner does, over the lines that follow: pairs
// of double quotes stand for one, and the first quote left over closes it.
size_t ExchangeReader::closingQuote(size_t openQuote) {
    size_t end = openQuote;
    while (has(end + 1) && window_[end + 1] == '"') ++end;
    // Two quotes are an empty item, closed at once; three are the opening quote and a doubled one,
    // so the item is still open.
    if ((end - openQuote) % 2 == 1) return end;
    return nextOddRun(end + 1);
}

bool ExchangeReader::next(Record& record) {
    // Cutting only when more than half the window has been read keeps the bytes moved fewer than
    // the bytes dropped.
    if (at_ > kKeep && at_ * 2 > window_.size()) {
        window_.erase(0, at_);
        base_ += at_;
        at_ = 0;
    }
    if (!has(at_)) return false;
    const size_t lineEnd = lineEndFrom(at_);
    const size_t begin = at_;
    const commatext::Carry carry = [&](size_t open) -> commatext::Carried {
        const size_t close = closingQuote(open);
        // Looking for the quote may have grown window_ and moved its storage, so each answer hands
        // the scanner a fresh view.
        if (close == npos) return {npos, npos, window_};
        const size_t closeLineEnd = lineEndFrom(close);
        size_t after = close + 1;
        while (after < closeLineEnd && commatext::isBlank(window_[after])) ++after;
        if (after < closeLineEnd && window_[after] != ',') return {npos, npos, window_};
        return {close, closeLineEnd, window_};
    };
    const size_t end = commatext::scanRecord(window_, begin, lineEnd, record.items, carry);
    record.line = line_;
    record.blank =
        end == lineEnd && std::all_of(window_.begin() + begin, window_.begin() + end,
                                      [](char c) { return c == '\0' || commatext::isBlank(c); });
    line_ += exchangeencoding::lineOfOffset(std::string_view(window_).substr(begin, end - begin),
                                            end - begin);
    at_ = end;
    if (at_ < window_.size())
        at_ += (window_[at_] == '\r' && has(at_ + 1) && window_[at_ + 1] == '\n') ? 2 : 1;
    return true;
}

ExchangeReader::More ExchangeReader::wholeText(std::string_view text) {
    // The copy of given inside the function remembers the first call, so the text is handed out
    // once.
    return [text, given = false](std::string& out) mutable {
        if (given) return false;
        given = true;
        out.append(text);
        return true;
    };
}

std::vector<ExchangeReader::Record> readRecords(std::string_view text) {
    ExchangeReader reader(ExchangeReader::wholeText(text));
    std::vector<ExchangeReader::Record> records;
    ExchangeReader::Record record;
    while (reader.next(record)) records.push_back(record);
    return records;
}
