// Export and import of a large table through the exchange text, timed step by step.
// Usage: exchange_bench [accounts]   (100000 by default)
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchTable.h"
#include "exchange/ExchangeEncoding.h"
#include "exchange/ExchangeLines.h"
#include "exchange/TableExport.h"
#include "exchange/TableImport.h"
#include "store/AccountModule.h"
#include "store/TableFile.h"

namespace {

using bench::Clock;
using bench::msSince;

// Accounts like a user's: kana and Latin names, a URL, a mail address, notes that
// sometimes run over two lines or hold a comma (and so travel quoted).
bench::Row account(int i) {
    const std::string n = std::to_string(i);
    return {(i % 2 ? "ソフト" : "Soft") + n,
            "user" + n,
            "pw-" + n + "ｶﾅ",
            "http://example.jp/~user" + n + "/",
            "user" + n + "@example.jp",
            i % 10 == 0 ? "一行目, 備考\r\n二行目 " + n : "備考" + n};
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    char pattern[] = "/tmp/exchange_bench_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = std::string(pattern) + "/";
    bench::createTable(dir + "Passwd.db", count, account);

    AccountModule module;
    TQuery& all = module.All;
    all.setDatabaseName(dir);
    all.Open();

    auto start = Clock::now();
    const std::string bytes = tableexport::exportText(all);
    const double exportMs = msSince(start);

    start = Clock::now();
    const auto decoded = exchangeencoding::decode(bytes);
    const double decodeMs = msSince(start);
    start = Clock::now();
    auto records = exchangelines::readRecords(decoded.text);
    const double splitMs = msSince(start);
    start = Clock::now();
    const auto rows = tableimport::planRows(std::move(records), all);
    const double planMs = msSince(start);

    // The cache is filled once half the steps are reported; the other half is the write.
    double filledMs = 0;
    start = Clock::now();
    tableimport::store(all, rows, true, [&](int done, int total) {
        if (done == total / 2) filledMs = msSince(start);
    });
    const double replaceMs = msSince(start);

    // Adding into an emptied table: the same rows again as new ones.
    start = Clock::now();
    tableimport::store(all, {}, true);
    const double emptyMs = msSince(start);
    start = Clock::now();
    tableimport::checkNotStored(rows, all);
    tableimport::store(all, rows, false);
    const double addMs = msSince(start);

    std::printf("accounts                      %d\n", count);
    std::printf("file size                     %zu bytes\n", bytes.size());
    std::printf("export (rows to Shift-JIS)    %.1f ms\n", exportMs);
    std::printf("import decode (Shift-JIS)     %.1f ms\n", decodeMs);
    std::printf("import split into items       %.1f ms\n", splitMs);
    std::printf("import check rows             %.1f ms\n", planMs);
    std::printf("import replace (delete+add)   %.1f ms\n", replaceMs);
    std::printf("  of which filling the cache  %.1f ms\n", filledMs);
    std::printf("empty the table               %.1f ms\n", emptyMs);
    std::printf("import add (into empty)       %.1f ms\n", addMs);
    std::printf("rows afterwards               %d\n", all.RecordCount());

    all.Close();
    std::filesystem::remove_all(pattern);
    return 0;
}
