// A table of ten million accounts, held in its sealed file: made, unlocked, every tab
// shown, two accounts added and saved, and the peak memory of those steps against the
// table's text; then the list scrolled to its end and exported, and the peak again. Beside it, the
// unlock's floor (the file read and its blocks opened alone, in the same run) and the tabs of a
// table of 10,000 accounts. Usage: large_table_bench [--whole] [accounts] [folder]
//   (default 10000000, the temporary folder; --whole holds the tables whole in memory
//   rather than in their file, as the program does)
// A table of that size made earlier in the folder (by this bench, which adds one account
// each run) is used again.
#include <malloc.h>
#include <sqlite3.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "BenchTable.h"
#include "DecryptFloor.h"
#include "ProcessMemory.h"
#include "TabSwitch.h"
#include "container/FileHandle.h"
#include "container/SealedFileReader.h"
#include "exchange/TableExport.h"
#include "store/AccountModule.h"
#include "store/OpenTable.h"
#include "store/TableFile.h"

namespace {

using bench::Clock;
using bench::msSince;

constexpr const char* kPassword = "bench";

// Freed memory goes back to the system and the peak starts again from what is resident.
long settle() {
    malloc_trim(0);
    bench::resetPeak();
    return bench::statusKiB("VmRSS");
}

std::int64_t countOf(TableFile& file) {
    return file.accountCount();
}

// A table file of count accounts at path, made here unless one is there already.
void makeTable(const std::string& path, int count) {
    if (std::filesystem::exists(path)) {
        try {
            OpenTable table(path);
            table.unlock(kPassword);
            // Each run adds one account.
            const std::int64_t held = countOf(*table.table());
            if (held >= count && held < count + 100) {
                std::printf("made: reused %s\n", path.c_str());
                return;
            }
        } catch (const std::exception&) {
        }
        std::filesystem::remove(path);
    }
    const auto start = Clock::now();
    OpenTable table(path);
    table.create(kPassword, KdfParams::cheapest());
    table.close();
    // Held in its file from the start: no image of this size fits one block of memory.
    table.unlock(kPassword, TableFile::Residence::InFile);
    bench::RealisticAccounts accounts;
    constexpr int kBatch = 2500000;
    for (int first = 0; first < count; first += kBatch)
        bench::insertRows(*table.table(), first, std::min(kBatch, count - first),
                          std::ref(accounts));
    std::printf("made:   %d accounts in %.1f s, file %ju bytes\n", count, msSince(start) / 1000,
                static_cast<std::uintmax_t>(std::filesystem::file_size(path)));
}

// Every tab shown as a click shows it, several times; the median of each.
struct TabTimes {
    double slowest = 0;
    std::string slowestCaption;
    double all = 0;
};
TabTimes showEveryTab(OpenTable& table, int reps) {
    AccountModule mo;
    const auto tabs = bench::tabsOf(mo);
    std::vector<std::vector<double>> times(tabs.size());
    std::size_t sink = 0;
    for (int rep = 0; rep < reps; ++rep)
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            Query& q = *tabs[i].query;
            const auto start = Clock::now();
            for (const bench::Tab& t : tabs) t.query->close();
            mo.Data.setDataSet(&q);
            q.setTable(&table);
            q.setUpdateObject(&mo.QueryUpdate);
            q.open();
            sink += bench::paint(q);
            times[i].push_back(msSince(start));
        }
    for (const bench::Tab& t : tabs) t.query->close();
    TabTimes result;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const double median = bench::median(times[i]);
        if (i == 0) result.all = median;
        if (median > result.slowest) {
            result.slowest = median;
            result.slowestCaption = tabs[i].caption;
        }
    }
    if (sink == 0) std::printf("(nothing painted)\n");
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (std::erase(args, "--whole") > 0)
        TableFile::setWholeUpTo(std::numeric_limits<std::uint64_t>::max());
    const int count = !args.empty() ? std::stoi(args[0]) : 10000000;
    const std::filesystem::path folder =
        args.size() > 1 ? std::filesystem::path(args[1])
                        : std::filesystem::temp_directory_path() / "vantry-large-table-bench";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / ("large-" + std::to_string(count) + ".db")).string();
    const std::string small = (folder / "small-10000.db").string();
    std::filesystem::remove(small);
    try {
        makeTable(path, count);

        const long before = settle();
        OpenTable table(path);
        const auto unlocking = Clock::now();
        table.unlock(kPassword);
        const auto file = table.table();
        const double unlock =
            msSince(unlocking) -
            std::chrono::duration<double, std::milli>(file->keyDerivationTime()).count();
        const TabTimes tabs = showEveryTab(table, 5);
        // New names on every run: a table made earlier holds the earlier runs' additions. The
        // first save after an unlock also backs up the file when a backup is due.
        // Named by the count before it, which each add raises by one.
        const auto addOne = [&] {
            const std::string added = "ベンチマーク追加 " + std::to_string(countOf(*file));
            const auto adding = Clock::now();
            file->writeTransaction([&] {
                file->exec(
                    ("INSERT INTO Passwd (ソフトウェア名, ユーザーID, パスワード) VALUES ('" +
                     added + "', 'bench', 'added-pass')")
                        .c_str());
            });
            return msSince(adding);
        };
        const double firstAdd = addOne();
        const double add = addOne();
        const long peak = bench::statusKiB("VmHWM") - before;

        // The list scrolled to its last row, then exported (as UTF-8, counted, not kept).
        AccountModule mo;
        mo.All.setTable(&table);
        mo.All.open();
        const auto scrolling = Clock::now();
        mo.All.last();
        const std::size_t painted = bench::paint(mo.All, std::max(0, mo.All.shownRowCount() - 20));
        const double scroll = msSince(scrolling);
        std::size_t exported = 0;
        const auto exporting = Clock::now();
        tableexport::writeText(mo.All, tableexport::Encoding::Utf8,
                               [&](std::string_view bytes) { exported += bytes.size(); });
        const double exportMs = msSince(exporting);
        mo.All.close();
        const long peakAfterReading = bench::statusKiB("VmHWM") - before;
        const double text = static_cast<double>(bench::textBytes(file->handle())) / 1024;
        std::printf(
            "held:   %s; %lld accounts\n"
            "unlock: past the key %.1f ms\n"
            "tabs:   slowest %.2f ms (%s), 全て表示 %.2f ms (median of 5 each)\n"
            "add:    one account added and saved %.0f ms; the first after the unlock %.0f ms\n"
            "memory: peak above the program before unlock %ld KiB, text %.0f KiB: %.3f x the "
            "text\n"
            "scroll: 全て表示 to its last row %.0f ms (%zu bytes painted)\n"
            "export: every row as UTF-8 %.0f ms (%zu bytes)\n"
            "memory: peak after both %ld KiB: %.3f x the text\n",
            file->inFile() ? "in its file" : "whole in memory",
            static_cast<long long>(countOf(*file)), unlock, tabs.slowest,
            tabs.slowestCaption.c_str(), tabs.all, add, firstAdd, peak, text, peak / text, scroll,
            painted, exportMs, exported, peakAfterReading, peakAfterReading / text);
        table.close();

        // The same tabs on a small table, as the program holds one.
        OpenTable few(small);
        bench::createTable(few, 10000, bench::RealisticAccounts());
        const TabTimes smallTabs = showEveryTab(few, 5);
        std::printf("tabs:   10,000 accounts slowest %.2f ms (%s); ratio of the slowest %.2f\n",
                    smallTabs.slowest, smallTabs.slowestCaption.c_str(),
                    tabs.slowest / smallTabs.slowest);
        few.close();

        // The floor of an unlock, last: it holds the file and its image in memory at once.
        const FileHandle onDisk = FileHandle::openToRead(path);
        const double floor =
            bench::readAndDecryptAlone(path, SealedFileReader(path, onDisk).deriveKey(kPassword));
        std::printf("unlock: read and decrypt alone %.1f ms; ratio %.4f\n", floor, unlock / floor);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "large_table_bench: %s\n", e.what());
        return 1;
    }
}
