// What the list costs with a large table, next to the sqlite3 shell running the module's
// literal SQL on the same file: start-up, each of the 38 tab switches, adding, changing
// and deleting one account, reading the whole list, and peak memory.
// Usage: store_bench [--reps N] [accounts...]   (default 10000 100000 1000000)
// Each table size runs in its own process, so that its peak memory is its own. The table
// lies in /dev/shm when there is one: a disk's flush at commit is not what is measured.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchTable.h"
#include "ProcessMemory.h"
#include "ShellReference.h"
#include "TabSwitch.h"
#include "exchange/TableExport.h"
#include "store/AccountModule.h"
#include "store/ModuleSql.h"
#include "store/OpenTable.h"
#include "store/SqlText.h"

namespace {

using bench::Clock;
using bench::median;
using bench::msSince;
using bench::paint;
using bench::statusKiB;
using bench::Tab;
using bench::tabsOf;

// For each size, main() builds the files through one SizeRun, then starts the program again with
// --measure, where a second SizeRun on the same folder prints the tables. The two processes share
// nothing but that folder and the command-line arguments, so make() has to finish and release its
// tables before run() unlocks them. In run() the order of steps matters, since the memory figures
// are peaks: the empty table comes first, then the big one is opened, switched through, written
// to, read and exported. The shell figures come from the plain copy, which does not receive the
// rows that writes() adds to the encrypted table.
class SizeRun {
  public:
    SizeRun(int accounts, int reps, std::string dir, double makeMs = 0)
        : accounts_(accounts),
          reps_(reps),
          dir_(std::move(dir)),
          shell_(plainCopy(), dir_),
          table_(table()),
          empty_(emptyTable()),
          makeMs_(makeMs) {}

    // Makes the table file and its plain copy; run() then goes on in a new process, so
    // that the memory it counts is its own. Returns how long it took.
    double make() {
        const auto start = Clock::now();
        bench::RealisticAccounts rows;
        bench::createTable(table_, accounts_, std::ref(rows));
        // The shell cannot read the encrypted file: it gets the same table, unencrypted.
        bench::plainCopy(table_, plainCopy());
        // Both tables are let go here because the measuring process unlocks the same files again
        // by path.
        table_.release();
        bench::createTable(empty_, 0, std::ref(rows));
        empty_.release();
        return msSince(start);
    }

    // Runs once per process: the baseline and the first three peaks rely on VmHWM not having been
    // raised by earlier work.
    void run() {
        // The program with an empty table, opened and shown, is what memory is counted from.
        {
            AccountModule empty;
            empty_.unlock("bench");
            show(empty, empty.All, empty_);
            empty.All.open();
            paint(empty.All);
            empty.All.close();
            // The module goes before the table its query was shown on, and the block ends before
            // the module for the large table is made.
            empty.release();
            empty_.release();
        }
        // Has to be read before the large table is unlocked: VmHWM is the highest resident size so
        // far and does not fall when memory is freed.
        const double emptyMiB = statusKiB("VmHWM") / 1024.0;
        const double text = textBytes();
        std::printf("\n## %d accounts (table file %.1f MB, text %.1f MB, made in %.0f ms)\n\n",
                    accounts_, std::filesystem::file_size(table()) / 1e6, text / 1e6, makeMs_);
        std::printf("| step | vantry ms | sqlite3 shell ms | rows |\n|---|---|---|---|\n");

        AccountModule mo;
        auto start = Clock::now();
        table_.unlock("bench");
        const double unlockMs = msSince(start);
        // Connecting the query falls between the two timings, so it counts neither as unlocking
        // nor as opening.
        show(mo, mo.All);
        start = Clock::now();
        mo.All.open();
        paint(mo.All);
        line("start-up: unlock (cheapest key), not counted below", unlockMs, -1, -1);
        line("start-up: open 全て表示, first 20 rows", msSince(start), -1, mo.All.recordCount());
        // Nothing resets the peak between here and the end of the writes, so the tab and write
        // figures include whatever start-up reached.
        const double startMiB = statusKiB("VmHWM") / 1024.0;

        tabSwitches(mo);
        const double tabsMiB = statusKiB("VmHWM") / 1024.0;
        // Measured before the writes so that its row stands above the figures it was taken off;
        // writes() itself subtracts the time the file reports, not this median.
        const double saveMs = timeSave();
        line("save after a write (taken off the write figures below)", saveMs, -1, -1);
        writes(mo, mo.All, "全て表示");
        writes(mo, mo.JP2, "か");
        const double writesMiB = statusKiB("VmHWM") / 1024.0;

        show(mo, mo.All);
        // Each peak below counts from what is resident before its step.
        bench::resetPeak();
        mo.All.open();
        // The clock starts after open(), so this row is the cost of fetching the texts alone,
        // while the shell figure beside it covers its whole query.
        start = Clock::now();
        size_t bytes = 0;
        const int rows = mo.All.recordCount();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 6; ++c) bytes += mo.All.shownText(r, c).size();
        const double readMs = msSince(start);
        // One run is enough for a query this long. Its time is used again for the export row, and
        // its peak for the memory paragraph.
        const auto shellAll = shellRun(mo.All.sql, 1);
        line("read every row of 全て表示 (as export does)", readMs, shellAll.ms, rows);
        start = Clock::now();
        mo.All.close();
        line("close 全て表示 after that", msSince(start), -1, rows);

        // Reading after close() still gives the height reached while the rows were held, as the
        // peak stays until it is reset.
        const double readMiB = statusKiB("VmHWM") / 1024.0;

        bench::resetPeak();
        mo.All.open();
        start = Clock::now();
        // A true result means the export failed. The abort ends this process by a signal, so
        // WIFEXITED is false in main(), which reports the size as failed.
        if (tableexport::exportFile(mo.All, tableexport::Encoding::ShiftJis, dir_ + "/export.txt"))
            std::abort();
        line("export 全て表示 to a Shift-JIS file", msSince(start), shellAll.ms, rows);
        mo.All.close();
        const double exportMiB = statusKiB("VmHWM") / 1024.0;
        // Files and text are printed above in MB of 1,000,000 bytes, but memory in MiB of
        // 1,048,576. A text of 10,485,760 bytes shows as 10.5 MB and gives a goal of 15.0 MiB.
        std::printf(
            "\nPeak memory, MiB over the program with an empty table (%.1f MiB); the goal\n"
            "is at most 1.5 x the text, %.1f MiB; the sqlite3 shell reading every row: "
            "%.1f MiB in all.\n\n",
            emptyMiB, 1.5 * text / 1048576.0, shellAll.peakKiB / 1024.0);
        std::printf("| after | MiB over empty | x text |\n|---|---|---|\n");
        const std::pair<const char*, double> peaks[] = {{"start-up", startMiB},
                                                        {"every tab switch", tabsMiB},
                                                        {"adds, changes, deletes", writesMiB},
                                                        {"reading every row", readMiB},
                                                        {"an export to a file", exportMiB}};
        // The ratio turns MiB back into bytes before dividing: 12 MiB over the empty program with
        // 10,485,760 bytes of text is 1.20, within the goal of 1.5.
        for (const auto& [after, mib] : peaks)
            std::printf("| %s | %.1f | %.2f |\n", after, mib - emptyMiB,
                        (mib - emptyMiB) * 1048576.0 / text);
        // Printing the sums gives the reading and painting loops a visible result, so they cannot
        // be optimised away.
        std::printf("\nbytes read %zu\n", bytes + sink_);
    }

  private:
    std::string table() const { return dir_ + "/Passwd.db"; }
    std::string emptyTable() const { return dir_ + "/empty/Passwd.db"; }
    std::string plainCopy() const { return dir_ + "/plain.db"; }
    // Short statements run more often, so that the shell's start-up is taken off exactly.
    int shellTimes() const { return accounts_ <= 100000 ? std::max(reps_, 10) : reps_; }

    // Adds up the six columns in the plain copy, which ordinary SQLite calls can open. The casts
    // to BLOB make length() count bytes instead of characters: か counts as 3, not 1. An empty
    // table gives a NULL sum, which is read as 0.
    double textBytes() const {
        sqlite3* db = nullptr;
        sqlite3_open(plainCopy().c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT sum(length(CAST(ソフトウェア名 AS BLOB)) + "
                           "length(CAST(ユーザーID AS BLOB)) + length(CAST(パスワード AS BLOB)) + "
                           "length(CAST(作者ホームページ AS BLOB)) + "
                           "length(CAST(作者メールアドレス AS BLOB)) + "
                           "length(CAST(備考 AS BLOB))) FROM Passwd",
                           -1, &stmt, nullptr);
        double bytes = 0;
        if (sqlite3_step(stmt) == SQLITE_ROW) bytes = sqlite3_column_double(stmt, 0);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return bytes;
    }

    void show(AccountModule& mo, Query& q) { show(mo, q, table_); }
    // Points the module's one data source at q and gives q its table and update object. Callers do
    // this before q.open(), and again when they change to another query.
    void show(AccountModule& mo, Query& q, const OpenTable& table) {
        mo.Data.setDataSet(&q);
        q.setTable(&table);
        q.setUpdateObject(&mo.QueryUpdate);
    }

    // Gives the shell the query's own SQL with the table name resolved. Trailing spaces and line
    // ends are cut off, so a text ending in "\r\n" reaches the shell without them.
    bench::ShellReference::Run shellRun(const std::string& sql, int times) {
        std::string text = sqltext::resolveTableName(sql);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        return shell_.time(text, times);
    }

    // Closing the shown set and showing the tab's query, as a tab click does.
    void tabSwitches(AccountModule& mo) {
        const auto tabs = tabsOf(mo);
        std::vector<std::vector<double>> times(tabs.size());
        std::vector<int> counts(tabs.size());
        // Going through all tabs in each repetition, instead of repeating one tab, makes every
        // timed switch come from a different tab, as long as there is more than one.
        for (int rep = 0; rep < reps_; ++rep) {
            for (size_t i = 0; i < tabs.size(); ++i) {
                Query& q = *tabs[i].query;
                const auto start = Clock::now();
                // Closing is inside the timing, as it is part of the click. All tabs are closed,
                // so it does not matter which one was shown before.
                for (const Tab& t : tabs) t.query->close();
                show(mo, q);
                q.open();
                sink_ += paint(q);
                times[i].push_back(msSince(start));
                counts[i] = q.recordCount();
            }
        }
        for (size_t i = 0; i < tabs.size(); ++i) {
            // The shell runs after all switches are timed, so its processes do not come between
            // them.
            const auto shell = shellRun(tabs[i].query->sql, shellTimes());
            line("tab " + tabs[i].caption, median(times[i]), shell.ms, counts[i]);
        }
        for (const Tab& t : tabs) t.query->close();
    }

    // The add, change and delete commands on the shown query q, OK to list painted.
    // What a save costs on its own: one row written again, the table sealed and written.
    double timeSave() {
        // The row is set to the value it already has, so the table's content stays the same for
        // the steps that follow. At least 5 saves are timed, even with --reps 1.
        const auto file = table_.table();
        std::vector<double> times;
        for (int rep = 0; rep < std::max(reps_, 5); ++rep) {
            const auto start = Clock::now();
            file->writeTransaction([&] {
                file->exec(
                    "UPDATE Passwd SET 備考 = 備考 WHERE ソフトウェア名 = "
                    "(SELECT min(ソフトウェア名) FROM Passwd)");
            });
            times.push_back(msSince(start));
        }
        return median(times);
    }

    // The add, change and delete commands on the shown query q, OK to list painted, with
    // the time the file spent saving during each taken off.
    void writes(AccountModule& mo, Query& q, const std::string& caption) {
        const auto file = table_.table();
        std::chrono::nanoseconds saved{};
        Clock::time_point start;
        // timeSaving() is a running total, so begin() notes it and listMs() takes off just the
        // growth since. If 30 ms pass while the total goes from 100 to 112 ms, the result is 18
        // ms. Each listMs() needs its own begin() first.
        const auto begin = [&] {
            saved = file->timeSaving();
            start = Clock::now();
        };
        const auto listMs = [&] {
            return msSince(start) -
                   std::chrono::duration<double, std::milli>(file->timeSaving() - saved).count();
        };
        for (Query* other : {&mo.All, &mo.JP2}) other->close();
        show(mo, q);
        q.open();
        // Edits are held until applyUpdates(), which is why each command below applies, commits
        // and then reopens the list.
        q.setCachedUpdates(true);
        std::vector<double> append, add, change, remove;
        for (int rep = 0; rep < reps_; ++rep) {
            // The repetition number keeps the names apart, so no round adds a name that an earlier
            // one used.
            const std::string name = "カベンチ追加 " + caption + std::to_string(rep);
            start = Clock::now();
            q.append();
            // Paints from 20 rows before the end, where the new row is: with 10,001 rows shown it
            // starts at 9,981. The max keeps the start at 0 when fewer than 20 are shown.
            sink_ += paint(q, std::max(0, q.shownRowCount() - 20));
            append.push_back(msSince(start));
            const char* values[] = {"", "user", "pw", "http://a.jp/", "a@a.jp", "memo"};
            for (int c = 0; c < 6; ++c)
                q.field(c).setAsString(c == 0 ? name : std::string(values[c]));
            // Started after the fields are filled, so the time runs from OK and leaves out the
            // typing.
            begin();
            q.applyUpdates();
            q.commitUpdates();
            q.close();
            q.open();
            sink_ += paint(q);
            add.push_back(listMs());

            q.moveTo(5);
            q.edit();
            // The name is what the list is ordered by and what rows are found by, so this is the
            // costlier kind of change: the row may also move.
            q.field(0).setAsString(q.field(0).asString() + "変");
            q.field(2).setAsString("changed");
            begin();
            q.applyUpdates();
            q.commitUpdates();
            q.close();
            q.open();
            q.close();  // the change command reopens once more
            q.open();
            sink_ += paint(q);
            change.push_back(listMs());

            q.moveTo(7);
            // Here the clock starts before deleteRecord(), as the click itself does the deleting.
            // Each round adds one account and deletes one, so the row count is the same at the
            // start of every round.
            begin();
            q.deleteRecord();
            q.applyUpdates();
            q.commitUpdates();
            q.close();
            q.open();
            sink_ += paint(q);
            remove.push_back(listMs());
        }
        const std::string key = " WHERE ソフトウェア名 = 'カベンチ追加 " + caption + "0'";
        // Insert and delete run as a pair so that the plain copy is unchanged after each run and
        // the next insert meets no duplicate. Each gets half the time: a pair of 3 ms is shown as
        // 1.50 for the add and 1.50 for the delete.
        const auto shellAdd = shell_.time(
            "INSERT INTO Passwd VALUES ('カベンチX', 'u', 'p', 'h', 'm', 'n'); "
            "DELETE FROM Passwd WHERE ソフトウェア名 = 'カベンチX'",
            shellTimes());
        const auto shellChange =
            shell_.time("UPDATE Passwd SET パスワード = 'x'" + key, shellTimes());
        line("add form opens (Append, grid at the end) on " + caption, median(append), -1,
             q.recordCount());
        line("add: OK to list painted, save not counted, on " + caption, median(add),
             shellAdd.ms / 2, q.recordCount());
        line("change (rename): OK to list painted, save not counted, on " + caption, median(change),
             shellChange.ms, q.recordCount());
        line("delete: click to list painted, save not counted, on " + caption, median(remove),
             shellAdd.ms / 2, q.recordCount());
        q.close();
    }

    // A negative shellMs or rows leaves its cell empty, while 0 is printed. The flush shows each
    // step as soon as it is done and keeps finished rows if a later step aborts.
    void line(const std::string& step, double ms, double shellMs, int rows) {
        char shell[32] = "";
        if (shellMs >= 0) std::snprintf(shell, sizeof shell, "%.2f", shellMs);
        char count[16] = "";
        if (rows >= 0) std::snprintf(count, sizeof count, "%d", rows);
        std::printf("| %s | %.2f | %s | %s |\n", step.c_str(), ms, shell, count);
        std::fflush(stdout);
    }

    int accounts_;
    int reps_;
    // Must stay declared before shell_, table_ and empty_: members are initialised in this order,
    // and the paths given to those three are built from dir_.
    std::string dir_;
    bench::ShellReference shell_;
    OpenTable table_;
    OpenTable empty_;
    // Collects what paint() returns, and is printed at the end of run().
    size_t sink_ = 0;
    double makeMs_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // The form main() uses to start itself: accounts, repetitions, folder and the milliseconds
    // make() took. The folder must already hold the files.
    if (argc == 6 && std::string(argv[1]) == "--measure") {
        SizeRun(std::stoi(argv[2]), std::stoi(argv[3]), argv[4], std::stod(argv[5])).run();
        return 0;
    }
    int reps = 5;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--reps" && i + 1 < argc)
            reps = std::stoi(argv[++i]);
        else
            sizes.push_back(std::stoi(argv[i]));
    }
    if (sizes.empty()) sizes = {10000, 100000, 1000000};
    const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::printf("# store_bench, median of %d runs; shell figures are per statement\n", reps);
    // The child writes to the same output. Without this flush, a heading still in the buffer would
    // come out after the child's tables when output goes to a file or pipe.
    std::fflush(stdout);
    for (int accounts : sizes) {
        const auto dir = base / ("vantry-store-bench-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "empty");
        // The temporary is destroyed at the end of this statement, so its tables are gone before
        // the fork.
        const double makeMs = SizeRun(accounts, reps, dir.string()).make();
        const std::string args[] = {std::to_string(accounts), std::to_string(reps), dir.string(),
                                    std::to_string(makeMs)};
        const pid_t child = fork();
        if (child == 0) {
            // fork() alone would pass on the memory used to make the table. Executing the program
            // anew gives a fresh address space whose peak starts from nothing.
            execl("/proc/self/exe", "store_bench", "--measure", args[0].c_str(), args[1].c_str(),
                  args[2].c_str(), args[3].c_str(), static_cast<char*>(nullptr));
            // Reached only if execl() failed. _exit() skips the parent's buffers and exit
            // handlers, and 127 makes the parent report the run as failed.
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // Removed before the status is looked at, so a failed run leaves no table files behind
        // either.
        std::filesystem::remove_all(dir);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("run of %d accounts failed\n", accounts);
            return 1;
        }
    }
    return 0;
}
