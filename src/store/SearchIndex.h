#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "store/WriteGeneration.h"

class TableFile;

// The searched fields of every account, folded for search (searchfolding), in the list's
// order: what a keystroke in the search box looks through, so that it folds nothing but
// the typed text. Built once for a state of the table and shared until the next write.
//
// The text is held in wiped memory (SecretMemory), as the table's rows are; the password
// is never part of it.
class SearchIndex {
  public:
    // Reads every account of the table in the list's order; throws DatabaseError.
    static std::shared_ptr<const SearchIndex> build(const TableFile& file);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // The state of the table the index was read from.
    const WriteGeneration& generation() const { return generation_; }
    std::size_t size() const { return nameEnds_.size(); }

    // Positions in the list of the accounts whose name, user ID, homepage, mail address or
    // notes hold foldedNeedle, ascending; every account for an empty needle.
    std::vector<std::uint32_t> matches(std::string_view foldedNeedle) const;

    // The exact name of the account at a position, and whether it is stored as a blob.
    std::string_view name(std::size_t position) const;
    bool blobName(std::size_t position) const { return blobNames_[position] != 0; }
    // The first position whose name comes after name in the list's order; size() when none.
    std::size_t after(std::string_view name, bool blob) const;

  private:
    class Bytes;
    SearchIndex();

    WriteGeneration generation_;
    std::unique_ptr<Bytes> folded_;  // per account its fields, each ended by kFieldEnd
    std::unique_ptr<Bytes> names_;
    std::vector<std::size_t> foldedEnds_;
    std::vector<std::size_t> nameEnds_;
    std::vector<std::uint8_t> blobNames_;
};
