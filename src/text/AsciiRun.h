#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

// Most of an account's text is ASCII: the byte loops over it skip a word of eight ASCII
// bytes at a time, and look at the rest one by one.
namespace asciirun {

// The offset of the first byte at or after from that is not ASCII; text.size() when none.
inline size_t end(std::string_view text, size_t from = 0) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    size_t at = from;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        if (word & kHighBits) break;
    }
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
    return at;
}

inline bool all(std::string_view text) {
    return end(text) == text.size();
}

}  // namespace asciirun
