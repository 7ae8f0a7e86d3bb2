#include "store/QueryPlan.h"

#include <algorithm>
#include <map>

#include "store/ModuleSql.h"

namespace {

using Range = QueryPlan::Range;

// The bytes just past every text that begins with prefix. A UTF-8 character never ends
// in 0xFF, so raising its last byte cannot carry.
std::string pastPrefix(std::string prefix) {
    prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
    return prefix;
}

// One range per beginning character, sorted, neighbours joined.
std::vector<Range> rangesOf(std::vector<std::string> prefixes) {
    std::sort(prefixes.begin(), prefixes.end());
    std::vector<Range> ranges;
    for (const std::string& p : prefixes) {
        if (!ranges.empty() && p <= ranges.back().high) {
            ranges.back().high = std::max(ranges.back().high, pastPrefix(p));
            continue;
        }
        ranges.push_back({p, pastPrefix(p), false});
    }
    return ranges;
}

// Every text name outside the given sorted ranges.
std::vector<Range> complementOf(const std::vector<Range>& taken) {
    std::vector<Range> ranges;
    std::string from;  // the empty text is the least of all
    for (const Range& r : taken) {
        if (from < r.low) ranges.push_back({from, r.low, false});
        from = r.high;
    }
    ranges.push_back({from, "", true});
    return ranges;
}

std::vector<std::string> kanaOfRow(int row) {
    std::vector<std::string> prefixes;
    for (const auto& k : modulesql::kanaRows().at(row))
        prefixes.insert(prefixes.end(), {k.hiragana, k.katakana, k.halfWidth});
    return prefixes;
}

std::vector<std::string> letter(char capital) {
    return {std::string(1, capital), std::string(1, static_cast<char>(capital - 'A' + 'a'))};
}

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

QueryPlan::QueryPlan(std::vector<Range> ranges, const std::string& sql)
    : ranges_(std::move(ranges)),
      condition_(between(sql, "WHERE", "ORDER BY")),
      selectList_(between(sql, "SELECT", "FROM")) {}

const char* QueryPlan::keyColumn() {
    return "ソフトウェア名";
}

const QueryPlan* QueryPlan::forSql(const std::string& sql) {
    static const std::map<std::string, QueryPlan> plans = [] {
        std::map<std::string, QueryPlan> all;
        all.emplace(modulesql::allSql(), QueryPlan({{"", "", true}}, modulesql::allSql()));
        std::vector<std::string> taken;
        const int rows = static_cast<int>(modulesql::kanaRows().size());
        for (int row = 0; row < rows; ++row) {
            const auto kana = kanaOfRow(row);
            taken.insert(taken.end(), kana.begin(), kana.end());
            all.emplace(modulesql::kanaRowSql(row),
                        QueryPlan(rangesOf(kana), modulesql::kanaRowSql(row)));
        }
        for (char c = 'A'; c <= 'Z'; ++c) {
            const auto letters = letter(c);
            taken.insert(taken.end(), letters.begin(), letters.end());
            all.emplace(modulesql::letterSql(c),
                        QueryPlan(rangesOf(letters), modulesql::letterSql(c)));
        }
        all.emplace(modulesql::otherNamesSql(),
                    QueryPlan(complementOf(rangesOf(taken)), modulesql::otherNamesSql()));
        return all;
    }();
    const auto it = plans.find(sql);
    return it == plans.end() ? nullptr : &it->second;
}

bool QueryPlan::contains(std::string_view name) const {
    // The last range starting at or before name is the only one that may hold it.
    const auto after =
        std::upper_bound(ranges_.begin(), ranges_.end(), name,
                         [](std::string_view n, const Range& r) { return n < r.low; });
    if (after == ranges_.begin()) return false;
    const Range& r = *(after - 1);
    return r.toEndOfText || name < std::string_view(r.high);
}
