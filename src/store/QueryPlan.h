#pragma once

#include <string>
#include <string_view>

// How one of the data module's fixed index queries is answered: its rows are the names of
// one index tab (NameTab), or every name, read along the table's Japanese order
// (JapaneseOrder), so they come out sorted without a sort.
//
// The tabs go beyond the texts' LIKE conditions on purpose: a voiced, semi-voiced or small
// kana, ゐ and ゑ, and a full-width letter count as the plain character they stand for
// (が with か, ぁ with あ, Ａ with A), which the conditions, listing only the plain forms,
// would put under 漢字. Their ORDER BY gives way to the Japanese order in the same way.
class QueryPlan {
  public:
    // The plan for one of the module's SQL texts as it stands; nullptr for any other text.
    static const QueryPlan* forSql(const std::string& sql);

    // The key column the order and the tabs apply to.
    static const char* keyColumn();

    // The tab of the result (nametab); meaningless when everything().
    int tab() const { return tab_; }
    // The literal WHERE condition ("" for every row).
    const std::string& condition() const { return condition_; }
    // The select list of the literal text, so that the columns keep their names.
    const std::string& selectList() const { return selectList_; }
    // Every row of the table, in order.
    bool everything() const { return condition_.empty(); }

    // Whether a name belongs to the result.
    bool contains(std::string_view name) const;

  private:
    QueryPlan(int tab, const std::string& sql);

    int tab_;
    std::string condition_;
    std::string selectList_;
};
