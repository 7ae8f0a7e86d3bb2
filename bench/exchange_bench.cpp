// Export and import of a large table through the exchange text, timed step by step, with
// the memory the import takes over what the open table already holds.
// Usage: exchange_bench [accounts]   (100000 by default; 1000000 for the large case)
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchTable.h"
#include "exchange/ByteSource.h"
#include "exchange/ExchangeFile.h"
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

// A line of /proc/self/status, in megabytes.
double statusMb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
    return 0;
}

// Starts a new peak: from here on VmHWM counts from the memory now in use.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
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
    const bool lossy = tableexport::findLossyValue(all).has_value();
    const double checkMs = msSince(start);
    start = Clock::now();
    std::string bytes = tableexport::exportText(all, tableexport::Encoding::ShiftJis);
    const double exportMs = msSince(start);
    start = Clock::now();
    const std::string utf8 = tableexport::exportText(all, tableexport::Encoding::Utf8);
    const double exportUtf8Ms = msSince(start);
    const std::string file = dir + "list.txt";
    exchangefile::writeReplacing(file, bytes);
    const double fileMb = bytes.size() / 1048576.0;
    std::string().swap(bytes);

    const double before = statusMb("VmRSS:");
    resetPeak();
    start = Clock::now();
    ByteSource source = ByteSource::ofFile(file);
    const ImportPlan plan = tableimport::planFile(source, all);
    const double planMs = msSince(start);
    const double planPeak = statusMb("VmHWM:") - before;

    resetPeak();
    start = Clock::now();
    tableimport::store(all, plan, true);
    const double replaceMs = msSince(start);
    const double replacePeak = statusMb("VmHWM:") - before;

    start = Clock::now();
    tableimport::store(all, ImportPlan(all.FieldCount()), true);
    const double emptyMs = msSince(start);
    start = Clock::now();
    tableimport::checkNotStored(plan, all);
    tableimport::store(all, plan, false);
    const double addMs = msSince(start);

    std::printf("accounts                        %d\n", count);
    std::printf("file size                       %.1f MB\n", fileMb);
    std::printf("check for lossy values          %.1f ms (%s)\n", checkMs,
                lossy ? "found" : "none");
    std::printf("export Shift-JIS                %.1f ms\n", exportMs);
    std::printf("export UTF-8                    %.1f ms (%zu bytes)\n", exportUtf8Ms, utf8.size());
    std::printf("import plan (read, check)       %.1f ms\n", planMs);
    std::printf("  memory over the open table    %.1f MB peak = %.2f x file\n", planPeak,
                planPeak / fileMb);
    std::printf("import replace (delete+add)     %.1f ms\n", replaceMs);
    std::printf("  memory over the open table    %.1f MB peak = %.2f x file\n", replacePeak,
                replacePeak / fileMb);
    std::printf("empty the table                 %.1f ms\n", emptyMs);
    std::printf("import add (into empty)         %.1f ms\n", addMs);
    std::printf("rows afterwards                 %d\n", all.RecordCount());
    std::printf("process peak (VmHWM since reset) %.1f MB, open table before import %.1f MB\n",
                statusMb("VmHWM:"), before);

    all.Close();
    std::filesystem::remove_all(pattern);
    return 0;
}
