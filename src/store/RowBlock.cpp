/*
 * Packs rows into chunks that grow as needed. Both add overloads total the cell lengths first,
 * take one run of bytes from reserve, then write the running end offsets and the cell bytes. cell
 * and sizeOf read a record back from those offsets alone, so they need the same column count it
 * was written with.
 */
#include "store/RowBlock.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "memory/SecretMemory.h"

namespace {

constexpr size_t kFirstChunk = 16 * 1024;
constexpr size_t kLargestChunk = 1024 * 1024;

// Rounds up to a multiple of the offset size: with 4-byte alignment, 13 becomes 16.
size_t aligned(size_t bytes) {
    return (bytes + alignof(uint32_t) - 1) & ~(alignof(uint32_t) - 1);
}

}  // namespace

void RowBlock::Release::operator()(char* chunk) const noexcept {
    SecretMemory::release(chunk);
}

char* RowBlock::reserve(size_t bytes) {
    bytes = aligned(bytes);
    if (chunks_.empty() || used_ + bytes > room_) {
        // Chunks double from 16 KiB up to 1 MiB; a larger record gets a chunk of its own size.
        const size_t next = chunks_.empty() ? kFirstChunk : std::min(room_ * 2, kLargestChunk);
        const size_t room = std::max(next, bytes);
        // Growing the list first means emplace_back cannot throw and leak the new chunk.
        chunks_.reserve(chunks_.size() + 1);
        auto* chunk = static_cast<char*>(SecretMemory::allocate(room));
        if (!chunk) throw std::bad_alloc();
        chunks_.emplace_back(chunk);
        room_ = room;
        capacity_ += room_;
        used_ = 0;
    }
    char* at = chunks_.back().get() + used_;
    used_ += bytes;
    return at;
}

RowBlock::Record RowBlock::add(sqlite3_stmt* stmt) {
    // Each call into the engine takes the connection's lock: ask for every cell once.
    cells_.resize(columns_);
    size_t total = 0;
    for (int c = 0; c < columns_; ++c) {
        // Text is asked for before its length, since the call may convert the value and change its
        // byte count.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        const auto length = static_cast<size_t>(sqlite3_column_bytes(stmt, c));
        cells_[c] = {text, length};
        total += length;
    }
    const size_t header = columns_ * sizeof(uint32_t);
    char* record = reserve(header + total);
    uint32_t end = 0;
    for (int c = 0; c < columns_; ++c) {
        if (!cells_[c].empty())
            std::memcpy(record + header + end, cells_[c].data(), cells_[c].size());
        end += static_cast<uint32_t>(cells_[c].size());
        std::memcpy(record + c * sizeof(uint32_t), &end, sizeof end);
    }
    return record;
}

RowBlock::Record RowBlock::add(const std::vector<std::string>& values) {
    const size_t header = columns_ * sizeof(uint32_t);
    size_t total = 0;
    // at() throws on too few values before anything is reserved; extra ones are ignored.
    for (int c = 0; c < columns_; ++c) total += values.at(c).size();
    char* record = reserve(header + total);
    uint32_t end = 0;
    for (int c = 0; c < columns_; ++c) {
        const std::string& value = values[c];
        if (!value.empty()) std::memcpy(record + header + end, value.data(), value.size());
        end += static_cast<uint32_t>(value.size());
        std::memcpy(record + c * sizeof(uint32_t), &end, sizeof end);
    }
    return record;
}

uint32_t RowBlock::end(Record record, int column) const {
    uint32_t value;
    std::memcpy(&value, record + column * sizeof(uint32_t), sizeof value);
    return value;
}

std::string_view RowBlock::cell(Record record, int column) const {
    // Cells "ab", "" and "cde" store ends 2, 2 and 5, so the third starts at 2 and is 3 long.
    const uint32_t from = column == 0 ? 0 : end(record, column - 1);
    return {record + columns_ * sizeof(uint32_t) + from, end(record, column) - from};
}

size_t RowBlock::sizeOf(Record record) const {
    return aligned(columns_ * sizeof(uint32_t) + (columns_ ? end(record, columns_ - 1) : 0));
}

void RowBlock::clear() {
    chunks_.clear();
    chunks_.shrink_to_fit();
    used_ = room_ = capacity_ = 0;
}

void RowBlock::reuse() {
    if (chunks_.empty()) return;
    // Only the used bytes need wiping; the erased chunks go through Release.
    sodium_memzero(chunks_.back().get(), used_);
    chunks_.erase(chunks_.begin(), chunks_.end() - 1);
    used_ = 0;
    capacity_ = room_;
}
