#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/RowBlock.h"

class SearchIndex;
class TableFile;

// The rows of a search (searchfolding::sqlFor), read a part at a time: the accounts the
// table's search index finds for the needle, each read by its name. A keystroke costs a
// look through the folded text and the rows the grid shows, whatever the table's size.
//
// When the table was written since the last part, the index is read again and reading
// goes on after the last name read, as a tab does.
class SearchResult {
  public:
    // columns: the select list of the every-account text. Throws DatabaseError.
    SearchResult(std::shared_ptr<TableFile> file, std::string foldedNeedle,
                 const std::string& columns);
    ~SearchResult();
    SearchResult(const SearchResult&) = delete;
    SearchResult& operator=(const SearchResult&) = delete;

    sqlite3_stmt* statement() const { return byName_; }

    // Reads up to limit more rows into block; returns how many. Throws DatabaseError.
    int read(int limit, RowBlock& block,
             const std::function<void(RowBlock::Record, bool blobKey)>& take);
    bool exhausted() const;
    // Rows of the whole result in the table as it is now.
    long long count();

  private:
    // Follows a write since the index was read.
    void follow();

    std::shared_ptr<TableFile> file_;
    std::string needle_;
    sqlite3_stmt* byName_ = nullptr;
    std::shared_ptr<const SearchIndex> index_;
    std::vector<std::uint32_t> matches_;
    std::size_t next_ = 0;  // in matches_
};
