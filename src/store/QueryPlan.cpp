#include "store/QueryPlan.h"

#include <map>

#include "store/ModuleSql.h"
#include "store/NameTab.h"

namespace {

// The text between the first occurrence of from and the last of to; "" when either is
// missing.
std::string between(const std::string& sql, const std::string& from, const std::string& to) {
    const size_t start = sql.find(from);
    const size_t end = sql.rfind(to);
    if (start == std::string::npos || end == std::string::npos || end < start + from.size())
        return "";
    return sql.substr(start + from.size(), end - start - from.size());
}

}  // namespace

QueryPlan::QueryPlan(int tab, const std::string& sql)
    : tab_(tab),
      condition_(between(sql, "WHERE", "ORDER BY")),
      selectList_(between(sql, "SELECT", "FROM")) {}

const char* QueryPlan::keyColumn() {
    return "ソフトウェア名";
}

const QueryPlan* QueryPlan::forSql(const std::string& sql) {
    static const std::map<std::string, QueryPlan> plans = [] {
        std::map<std::string, QueryPlan> all;
        all.emplace(modulesql::allSql(), QueryPlan(nametab::kOther, modulesql::allSql()));
        const int rows = static_cast<int>(modulesql::kanaRows().size());
        for (int row = 0; row < rows; ++row)
            all.emplace(modulesql::kanaRowSql(row), QueryPlan(row, modulesql::kanaRowSql(row)));
        for (char c = 'A'; c <= 'Z'; ++c)
            all.emplace(modulesql::letterSql(c),
                        QueryPlan(nametab::letter(c), modulesql::letterSql(c)));
        all.emplace(modulesql::otherNamesSql(),
                    QueryPlan(nametab::kOther, modulesql::otherNamesSql()));
        return all;
    }();
    const auto it = plans.find(sql);
    return it == plans.end() ? nullptr : &it->second;
}

bool QueryPlan::contains(std::string_view name) const {
    return everything() || nametab::of(name) == tab_;
}
