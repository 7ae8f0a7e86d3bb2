#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Rows of text held in a few large chunks of bytes instead of a string per cell. A row is
// a record: the end offset of each cell, then the cells' bytes one after the other. A
// record never moves once written, so a pointer to it stays good until clear(). The rows
// are account texts: the chunks are secret memory, wiped when cleared.
class RowBlock {
  public:
    using Record = const char*;

    explicit RowBlock(int columns = 0) : columns_(columns) {}
    RowBlock(RowBlock&&) noexcept = default;
    RowBlock& operator=(RowBlock&&) noexcept = default;

    int columns() const { return columns_; }

    // The current row of a statement; NULL reads as empty.
    Record add(sqlite3_stmt* stmt);
    Record add(const std::vector<std::string>& values);

    std::string_view cell(Record record, int column) const;

    // Bytes taken by the chunks.
    size_t capacity() const { return capacity_; }
    // Bytes one record takes.
    size_t sizeOf(Record record) const;
    void clear();
    // Forgets every row, as clear() does, but keeps the last chunk, wiped, for the next
    // rows: a reader that takes a part at a time allocates nothing after the first.
    void reuse();

  private:
    char* reserve(size_t bytes);
    uint32_t end(Record record, int column) const;

    int columns_;
    struct Release {
        void operator()(char* chunk) const noexcept;
    };
    std::vector<std::unique_ptr<char, Release>> chunks_;
    size_t used_ = 0;  // of the last chunk
    size_t room_ = 0;  // size of the last chunk
    size_t capacity_ = 0;
    std::vector<std::string_view> cells_;  // of the row being added
};
