// Export and import of a large table through the exchange text, each as the commands run
// it (a fresh query, every row read), median of several runs, with the references of the
// same run: the sqlite3 shell reading the same rows, a raw write of the same bytes, and
// the encrypted save of the table that every import ends with.
// Usage: exchange_bench [--whole] [accounts] [runs]   (100000 and 5 by default; --whole
// holds the table whole in memory rather than in its file)
// The tables lie in /dev/shm when there is one: a disk's flush is not what is measured.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "BenchTable.h"
#include "ProcessMemory.h"
#include "ShellReference.h"
#include "exchange/ByteSource.h"
#include "exchange/ExchangeFile.h"
#include "exchange/TableExport.h"
#include "exchange/TableImport.h"
#include "store/AccountModule.h"
#include "store/OpenTable.h"
#include "store/SqlText.h"
#include "store/TableFile.h"

namespace {

using bench::Clock;
using bench::median;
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

double statusMb(const char* field) {
    return bench::statusKiB(field) / 1024.0;
}

// A write and fsync of bytes to a new file, as plain as it gets.
double rawWriteMs(const std::string& path, const std::string& bytes) {
    const auto start = Clock::now();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    fsync(fd);
    close(fd);
    return msSince(start);
}

// The shown query of a module on the table, opened as the window opens it.
void openAll(AccountModule& module, const OpenTable& table) {
    module.All.setTable(&table);
    module.All.setUpdateObject(&module.QueryUpdate);
    module.All.open();
}

void line(const char* step, double ms, double reference = -1, const char* what = "") {
    if (reference > 0)
        std::printf("| %s | %.1f | %.1f %s | %.2f |\n", step, ms, reference, what, ms / reference);
    else
        std::printf("| %s | %.1f | | |\n", step, ms);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Large blocks always from the system and back to it when freed, so that the resident
    // memory measured below is what the import holds, not what earlier steps left behind.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (std::erase(args, "--whole") > 0)
        TableFile::setWholeUpTo(std::numeric_limits<std::uint64_t>::max());
    const int count = !args.empty() ? std::atoi(args[0].c_str()) : 100000;
    const int runs = args.size() > 1 ? std::atoi(args[1].c_str()) : 5;
    const std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    const std::string dir = base + "/exchange_bench_" + std::to_string(getpid()) + "/";
    const std::string emptyDir = dir + "empty/";
    std::filesystem::create_directories(emptyDir);
    OpenTable table(dir + "Passwd.db");
    bench::createTable(table, count, account);
    const std::string plain = dir + "plain.db";
    bench::plainCopy(table, plain);
    bench::ShellReference shell(plain, dir);

    std::vector<double> shiftJis, utf8, shiftJisFile, utf8File, write, raw, shellRead;
    std::string bytes;
    const auto timeExport = [&](tableexport::Encoding encoding, std::string* kept) {
        AccountModule module;
        openAll(module, table);
        const auto start = Clock::now();
        const auto lossy = tableexport::writeText(module.All, encoding, [&](std::string_view part) {
            if (kept) kept->append(part);
        });
        const double ms = msSince(start);
        if (lossy) std::abort();
        return ms;
    };
    const auto timeExportFile = [&](tableexport::Encoding encoding) {
        AccountModule module;
        openAll(module, table);
        const auto start = Clock::now();
        if (tableexport::exportFile(module.All, encoding, dir + "export.txt")) std::abort();
        return msSince(start);
    };
    for (int run = 0; run < runs; ++run) {
        bytes.clear();
        shiftJis.push_back(timeExport(tableexport::Encoding::ShiftJis, nullptr));
        utf8.push_back(timeExport(tableexport::Encoding::Utf8, nullptr));
        shiftJisFile.push_back(timeExportFile(tableexport::Encoding::ShiftJis));
        utf8File.push_back(timeExportFile(tableexport::Encoding::Utf8));
        timeExport(tableexport::Encoding::ShiftJis, &bytes);
        auto start = Clock::now();
        exchangefile::writeReplacing(dir + "list.txt", bytes);
        write.push_back(msSince(start));
        raw.push_back(rawWriteMs(dir + "raw.txt", bytes));
        AccountModule module;
        shellRead.push_back(shell
                                .time(sqltext::resolveTableName(module.All.sql.substr(
                                          0, module.All.sql.find_last_not_of("\r\n ") + 1)),
                                      1)
                                .ms);
    }
    const double fileMb = bytes.size() / 1048576.0;
    std::string().swap(bytes);

    std::vector<double> plan, add, replace, save;
    double planPeak = 0, replacePeak = 0, before = 0;
    for (int run = 0; run < runs; ++run) {
        std::filesystem::remove(emptyDir + "Passwd.db");
        OpenTable emptyTable(emptyDir + "Passwd.db");
        bench::createTable(emptyTable, 0, account);
        AccountModule empty;
        openAll(empty, emptyTable);
        auto start = Clock::now();
        ByteSource source = ByteSource::ofFile(dir + "list.txt");
        ImportPlan rows = tableimport::planFile(source, empty.All);
        plan.push_back(msSince(start));
        start = Clock::now();
        tableimport::store(empty.All, rows, false);
        add.push_back(msSince(start));
        // The save alone: one write of a row, the table saved whole as after the import.
        start = Clock::now();
        const auto saved = emptyTable.table();
        saved->writeTransaction(
            [&] { saved->exec("UPDATE Passwd SET 備考 = 備考 WHERE ソフトウェア名 = 'Soft0'"); });
        save.push_back(msSince(start));
        empty.release();

        AccountModule full;
        openAll(full, table);
        before = statusMb("VmRSS");
        bench::resetPeak();
        ByteSource again = ByteSource::ofFile(dir + "list.txt");
        start = Clock::now();
        rows = tableimport::planFile(again, full.All);
        const double planned = msSince(start);
        planPeak = statusMb("VmHWM") - before;
        tableimport::store(full.All, rows, true);
        replace.push_back(msSince(start) - planned);
        replacePeak = statusMb("VmHWM") - before;
    }

    std::printf("# exchange_bench: %d accounts, file %.1f MB, median of %d runs\n\n", count, fileMb,
                runs);
    std::printf("| step | ms | reference ms | ratio |\n|---|---|---|---|\n");
    line("export Shift-JIS: open, read, check, convert", median(shiftJis), median(shellRead),
         "(sqlite3 shell reads the rows)");
    line("export UTF-8: open, read", median(utf8), median(shellRead),
         "(sqlite3 shell reads the rows)");
    line("export Shift-JIS to the file (atomic replace)", median(shiftJisFile), median(shellRead),
         "(sqlite3 shell reads the rows)");
    line("export UTF-8 to the file (atomic replace)", median(utf8File), median(shellRead),
         "(sqlite3 shell reads the rows)");
    line("write the file (atomic replace)", median(write), median(raw), "(raw write+fsync)");
    line("import plan: read, decode, check", median(plan));
    line("import add into an empty table, save included", median(add), median(save),
         "(the save alone)");
    line("import total (plan + add)", median(plan) + median(add));
    line("import total, save not counted", median(plan) + median(add) - median(save));
    line("import replacing every row (after the plan), save included", median(replace));
    std::printf(
        "\nmemory over the open table: plan %.1f MB (%.2f x file), "
        "replace %.1f MB (%.2f x file); open table %.1f MB\n",
        planPeak, planPeak / fileMb, replacePeak, replacePeak / fileMb, before);
    std::filesystem::remove_all(dir);
    return 0;
}
