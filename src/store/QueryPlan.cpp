#include "store/QueryPlan.h"

#include <map>
#include <mutex>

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

struct ModuleText {
    const std::string* text;
    int tab;
};

// Which of the data module's texts sql is, as it stands; no text for any other.
ModuleText moduleText(const std::string& sql) {
    if (sql == modulesql::allSql()) return {&modulesql::allSql(), nametab::kOther};
    if (sql == modulesql::otherNamesSql()) return {&modulesql::otherNamesSql(), nametab::kOther};
    const int rows = static_cast<int>(modulesql::kanaRows().size());
    for (int row = 0; row < rows; ++row)
        if (sql == modulesql::kanaRowSql(row)) return {&modulesql::kanaRowSql(row), row};
    for (char c = 'A'; c <= 'Z'; ++c)
        if (sql == modulesql::letterSql(c)) return {&modulesql::letterSql(c), nametab::letter(c)};
    return {nullptr, nametab::kOther};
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
    const auto [text, tab] = moduleText(sql);
    if (!text) return nullptr;
    // Each plan made when first asked for: a command-line run reads one of the 38 queries.
    static std::mutex mutex;
    static std::map<const std::string*, QueryPlan> plans;
    const std::lock_guard lock(mutex);
    auto it = plans.find(text);
    if (it == plans.end()) it = plans.emplace(text, QueryPlan(tab, *text)).first;
    return &it->second;
}

bool QueryPlan::contains(std::string_view name) const {
    return everything() || nametab::of(name) == tab_;
}
