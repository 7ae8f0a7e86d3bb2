#pragma once

#include <cstddef>
#include <vector>

class Query;

// Which closed queries keep their rows to show them again, oldest first. Kept rows hold
// memory and the table: one query's are enough for the close and open that end every
// command, so the oldest are let go past that.
class KeptRowsCache {
  public:
    explicit KeptRowsCache(std::size_t capacity = 1) : capacity_(capacity) {}
    ~KeptRowsCache();
    KeptRowsCache(const KeptRowsCache&) = delete;
    KeptRowsCache& operator=(const KeptRowsCache&) = delete;

    // query now keeps its rows; the oldest keepers past the capacity let theirs go.
    void kept(Query* query);
    // query let go of its rows.
    void forgotten(Query* query);

  private:
    std::size_t capacity_;
    std::vector<Query*> queries_;
};
