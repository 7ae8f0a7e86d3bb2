/*
 * Reads the searchable columns of every account once and keeps them folded, end to end, in one
 * growing buffer, with the exact names in a second one. Lists of end offsets, one entry per
 * account in list order, turn a byte offset back into an account, so a search is one pass over
 * memory. build fills all the lists together, row by row; afterwards the index is handed out as
 * const, and a position means the same account in each list.
 */
#include "store/SearchIndex.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "memory/SecretMemory.h"
#include "store/JapaneseOrder.h"
#include "store/SearchFolding.h"
#include "store/TableFile.h"

namespace {

// Ends each folded field: never part of UTF-8, so a needle neither holds it nor runs from
// one field into the next.
constexpr char kFieldEnd = '\xFF';

// Must match the number of columns that build selects. Column 0 has to be the name, since it is
// also kept unfolded.
constexpr int kSearchedColumns = 5;

// SQLite gives a null pointer for an empty value, which becomes an empty view here. The view is
// good only until the statement steps again.
std::string_view columnBytes(sqlite3_stmt* stmt, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    return {bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(stmt, column))};
}

}  // namespace

// Bytes that grow at the end, in wiped memory.
class SearchIndex::Bytes {
  public:
    Bytes() = default;
    ~Bytes() { SecretMemory::release(data_); }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;

    const char* data() const { return data_; }
    size_t size() const { return size_; }

    void append(std::string_view bytes) {
        if (size_ + bytes.size() > capacity_) grow(size_ + bytes.size());
        if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
        size_ += bytes.size();
    }

  private:
    void grow(size_t needed) {
        // Doubling keeps the number of moves low while rows are added: the first 10 bytes take
        // 4096, a need of 4100 then takes 8192, and a need of 20000 takes exactly that.
        const size_t capacity = std::max({needed, capacity_ * 2, size_t{4096}});
        void* grown = SecretMemory::resize(data_, capacity);
        if (!grown) throw std::bad_alloc();
        data_ = static_cast<char*>(grown);
        capacity_ = capacity;
    }

    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

SearchIndex::SearchIndex()
    : folded_(std::make_unique<Bytes>()), names_(std::make_unique<Bytes>()) {}

SearchIndex::~SearchIndex() = default;

std::shared_ptr<const SearchIndex> SearchIndex::build(const TableFile& file) {
    sqlite3* db = file.handle();
    std::shared_ptr<SearchIndex> index(new SearchIndex());
    // Taken before the rows are read: a write that lands in between leaves the index marked older
    // than its rows, never newer.
    index->generation_ = WriteGeneration::of(db);
    const std::string name = "ソフトウェア名";
    // The list's order, as the index queries give it; the password is not read.
    const std::string sql = "SELECT " + name +
                            ", ユーザーID, 作者ホームページ, 作者メールアドレス, 備考 FROM " +
                            TableFile::kTableName + " ORDER BY " + japaneseorder::kSortKeyFunction +
                            "(" + name + "), " + name;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) file.fail("");
    std::string row;
    int rc;
    try {
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            row.clear();
            for (int column = 0; column < kSearchedColumns; ++column) {
                if (sqlite3_column_type(stmt, column) != SQLITE_NULL)
                    searchfolding::foldAppend(columnBytes(stmt, column), row);
                // A NULL field still gets its end byte, so no account has an empty range and the
                // ends strictly rise. Fields "ab", NULL, "c", "", "" take 3 + 5 = 8 bytes.
                row += kFieldEnd;
            }
            index->folded_->append(row);
            index->foldedEnds_.push_back(index->folded_->size());
            index->names_->append(columnBytes(stmt, 0));
            index->nameEnds_.push_back(index->names_->size());
            index->blobNames_.push_back(sqlite3_column_type(stmt, 0) == SQLITE_BLOB ? 1 : 0);
        }
    } catch (...) {
        sodium_memzero(row.data(), row.size());
        sqlite3_finalize(stmt);
        throw;
    }
    sodium_memzero(row.data(), row.size());
    sqlite3_finalize(stmt);
    // The loop also ends on an error; only SQLITE_DONE means that the whole table was read.
    if (rc != SQLITE_DONE) file.fail("");
    return index;
}

std::vector<std::uint32_t> SearchIndex::matches(std::string_view foldedNeedle) const {
    std::vector<std::uint32_t> found;
    if (foldedNeedle.empty()) {
        found.resize(size());
        for (size_t i = 0; i < found.size(); ++i) found[i] = static_cast<std::uint32_t>(i);
        return found;
    }
    // Without accounts this may be null, but length is then 0 and the loop is not entered.
    const char* const text = folded_->data();
    const size_t length = folded_->size();
    size_t at = 0;
    while (at < length) {
        const void* hit = memmem(text + at, length - at, foldedNeedle.data(), foldedNeedle.size());
        if (!hit) break;
        const auto offset = static_cast<size_t>(static_cast<const char*>(hit) - text);
        // The account whose text holds the hit; the search goes on after it.
        const auto row = static_cast<size_t>(
            std::upper_bound(foldedEnds_.begin(), foldedEnds_.end(), offset) - foldedEnds_.begin());
        found.push_back(static_cast<std::uint32_t>(row));
        // Jumping to the account's end lists it once however often it holds the needle, and keeps
        // the result ascending. With ends 8 and 15, a hit at 3 belongs to account 0; a hit at 8 is
        // past that end and belongs to account 1.
        at = foldedEnds_[row];
    }
    return found;
}

// position must be below size(). The view points into the index and lives no longer than it.
std::string_view SearchIndex::name(std::size_t position) const {
    const size_t begin = position == 0 ? 0 : nameEnds_[position - 1];
    return {names_->data() + begin, nameEnds_[position] - begin};
}

// Binary search, which relies on the sort key used by build giving the same order as
// japaneseorder::compare. An equal name counts as already passed: among a, c, e both c and d give
// 2, and z gives 3.
std::size_t SearchIndex::after(std::string_view name, bool blob) const {
    size_t low = 0, high = size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (japaneseorder::compare(this->name(middle), blobName(middle), name, blob) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}
