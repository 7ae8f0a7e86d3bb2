#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "store/AccountModule.h"
#include "store/Query.h"

namespace bench {

// What the window does after a query opens: the navigator and the record commands ask
// for the count, the grid paints its first 20 lines.
inline size_t paint(Query& q, int first = 0) {
    size_t bytes = static_cast<size_t>(q.recordCount());
    const int rows = std::min(first + 20, q.shownRowCount());
    for (int r = first; r < rows; ++r)
        for (int c = 0; c < q.fieldCount(); ++c) bytes += q.shownText(r, c).size();
    return bytes;
}

struct Tab {
    std::string caption;
    Query* query;
};

inline std::vector<Tab> tabsOf(AccountModule& mo) {
    const char* kana[] = {"あ", "か", "さ", "た", "な", "は", "ま", "や", "ら", "わ"};
    std::vector<Tab> tabs = {{"全て表示", &mo.All}};
    for (int i = 0; i < 10; ++i) tabs.push_back({kana[i], mo.kanaRowQueries()[i]});
    tabs.push_back({"漢字", &mo.JP11});
    for (int i = 0; i < 26; ++i)
        tabs.push_back({std::string(1, static_cast<char>('A' + i)), mo.letterQueries()[i]});
    return tabs;
}

}  // namespace bench
