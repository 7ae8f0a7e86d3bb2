#pragma once

#include <string>
#include <string_view>
#include <vector>

// How one of the data module's fixed index queries can be answered along the table's key
// instead of testing every row: its rows are the names inside a few key ranges, read one
// range after the other, so they come out already sorted.
//
// A name begins with the character c exactly when its bytes lie in [c, c'), where c' is
// c's UTF-8 bytes with the last one raised by one; LIKE 'c%' (case-sensitive) holds then.
// Ranges compare text only; a name stored as a blob is tested with the query's own
// condition, after every text name, where the table's order puts it.
class QueryPlan {
  public:
    // Names n with low <= n < high; toEndOfText: every text name from low on.
    struct Range {
        std::string low;
        std::string high;
        bool toEndOfText = false;
    };

    // The plan for one of the module's SQL texts as it stands; nullptr for any other text.
    static const QueryPlan* forSql(const std::string& sql);

    // The key column the ranges apply to.
    static const char* keyColumn();

    const std::vector<Range>& ranges() const { return ranges_; }
    // The literal WHERE condition ("" for every row), for names stored as blobs.
    const std::string& condition() const { return condition_; }
    // The select list of the literal text, so that the columns keep their names.
    const std::string& selectList() const { return selectList_; }
    // Every row of the table, in key order.
    bool everything() const { return condition_.empty(); }

    // Whether a name stored as text belongs to the result.
    bool contains(std::string_view name) const;

  private:
    QueryPlan(std::vector<Range> ranges, const std::string& sql);

    std::vector<Range> ranges_;
    std::string condition_;
    std::string selectList_;
};
