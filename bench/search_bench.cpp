// What a keystroke in the search box costs with a large table: the search query opened
// for the typed text, its count and first 20 rows painted, next to the sqlite3 shell
// scanning the same rows with LIKE on the five searched columns. The search index, read
// once when the box takes the focus, is timed apart.
// Usage: search_bench [--reps N] [accounts]   (default 100000)
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchTable.h"
#include "ShellReference.h"
#include "store/AccountModule.h"
#include "store/SearchFolding.h"
#include "store/SearchIndex.h"
#include "store/SqlText.h"
#include "store/TableFile.h"

namespace {

using bench::Clock;
using bench::median;
using bench::msSince;

// The literal scan a plain SQL search would run: case-sensitive LIKE, no folding.
std::string likeScan(const std::string& text) {
    std::string where;
    for (const char* column :
         {"ソフトウェア名", "ユーザーID", "作者ホームページ", "作者メールアドレス", "備考"}) {
        where += std::string(where.empty() ? "" : " OR ") + column + " LIKE '%" + text + "%'";
    }
    return "SELECT * FROM Passwd WHERE " + where + " ORDER BY ソフトウェア名";
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 5;
    int accounts = 100000;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--reps" && i + 1 < argc)
            reps = std::stoi(argv[++i]);
        else
            accounts = std::stoi(argv[i]);
    }
    const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    const auto dir = base / ("vantry-search-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        OpenTable table((dir / "Passwd.db").string());
        bench::RealisticAccounts rows;
        bench::createTable(table, accounts, std::ref(rows));
        const std::string plain = (dir / "plain.db").string();
        bench::plainCopy(table, plain);
        bench::ShellReference shell(plain, dir.string());

        std::printf("# search_bench, %d accounts, median of %d runs\n\n", accounts, reps);
        // Read once per state of the table, when the search box takes the focus; every
        // keystroke after it looks through what it holds.
        {
            const auto start = Clock::now();
            const auto index = table.table()->searchIndex();
            std::printf("search index read in %.2f ms (%zu accounts)\n\n", msSince(start),
                        index->size());
        }
        std::printf("| typed | vantry ms | sqlite3 shell LIKE ms | ratio | rows |\n");
        std::printf("|---|---|---|---|---|\n");
        AccountModule mo;
        // Keystrokes as a user types them: a name in kana, a word of the notes, a user ID.
        const std::vector<std::string> typed = {"か",   "かー",       "かーど", "ｶｰﾄﾞ",
                                                "会",   "会員番号 1", "u",      "user12",
                                                "BANK", "example-99"};
        long long sink = 0;
        for (const std::string& text : typed) {
            std::vector<double> times;
            int count = 0;
            for (int rep = 0; rep < reps; ++rep) {
                Query q("Search");
                const auto start = Clock::now();
                q.sql = searchfolding::sqlFor(text);
                mo.Data.setDataSet(&q);
                q.setTable(&table);
                q.setUpdateObject(&mo.QueryUpdate);
                q.open();
                count = q.recordCount();
                for (int r = 0; r < std::min(20, q.shownRowCount()); ++r)
                    for (int c = 0; c < q.fieldCount(); ++c) sink += q.shownText(r, c).size();
                times.push_back(msSince(start));
                q.close();
                mo.Data.setDataSet(nullptr);
            }
            const double ours = median(times);
            const double theirs = shell.available() ? shell.time(likeScan(text), 3).ms : -1;
            std::printf("| %s | %.2f | %.2f | %.2f | %d |\n", text.c_str(), ours, theirs,
                        theirs > 0 ? ours / theirs : 0.0, count);
        }
        std::printf("\nbytes read %lld\n", sink);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
