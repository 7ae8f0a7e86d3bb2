/*
 * Gathers blocks from the source in a carry buffer and hands out the part up to the last usable
 * line break, keeping the rest for later.
 */
#include "exchange/LinePieces.h"

#include "exchange/ByteSource.h"
#include "exchange/ExchangeEncoding.h"

namespace {
constexpr size_t kBlock = 256 * 1024;
}  // namespace

LinePieces::LinePieces(ByteSource& source)
    : source_(source), block_(std::make_unique_for_overwrite<char[]>(kBlock)) {}

bool LinePieces::next(std::string_view& piece, int& firstLine) {
    // Counts the lines of the last piece before erasing it; the caller's view pointed into carry_
    // until now.
    line_ += exchangeencoding::lineOfOffset(std::string_view(carry_).substr(0, given_), given_) - 1;
    carry_.erase(0, given_);
    given_ = 0;
    while (!end_) {
        const size_t got = source_.read(block_.get(), kBlock);
        end_ = got == 0;
        carry_.append(block_.get(), got);
        if (end_) break;
        // After the last break that is not a CR at the very end (an LF may follow).
        size_t last = carry_.find_last_of("\r\n");
        // For "a\r\nb\r" the search goes back to the LF, so "a\r\n" is given and "b\r" waits.
        if (last != std::string::npos && carry_[last] == '\r' && last + 1 == carry_.size())
            last = last == 0 ? std::string::npos : carry_.find_last_of("\r\n", last - 1);
        if (last == std::string::npos) continue;
        given_ = last + 1;
        break;
    }
    if (end_ && given_ == 0) given_ = carry_.size();
    if (given_ == 0) return false;
    piece = std::string_view(carry_).substr(0, given_);
    firstLine = line_;
    return true;
}
