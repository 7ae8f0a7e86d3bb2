// Times merging two copies of a table (100,000 accounts unless told) that differ in 1,000
// accounts (500 changed, 250 added and 250 deleted on the other copy) against one unlock
// and one save of our copy in the same run, key derivation apart (goal: at most 1.5 times).
// Usage: merge_bench [count]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchTable.h"
#include "store/TableFile.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "bench";  // as BenchTable creates it

void write(TableFile& t, const std::vector<std::string>& statements) {
    t.writeTransaction([&] {
        for (const std::string& sql : statements)
            if (sqlite3_exec(t.handle(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
                throw std::runtime_error(sqlite3_errmsg(t.handle()));
    });
}

double ms(std::chrono::nanoseconds n) {
    return std::chrono::duration<double, std::milli>(n).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::stoi(argv[1]) : 100000;
    const fs::path folder =
        fs::temp_directory_path() / ("vantry-merge-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string base = (folder / "base.db").string();
    const std::string ours = (folder / "Passwd.db").string();
    const std::string theirs = (folder / "theirs.db").string();
    {
        OpenTable table(base);
        bench::RealisticAccounts accounts;
        bench::createTable(table, count, [&](int i) { return accounts(i); });
    }
    fs::copy_file(base, theirs);
    {
        auto other = TableFile::unlock(theirs, kPassword);
        std::vector<std::string> changes = {
            "UPDATE Passwd SET ユーザーID = ユーザーID || '-other' WHERE ソフトウェア名 IN"
            " (SELECT ソフトウェア名 FROM Passwd ORDER BY ソフトウェア名 LIMIT 500)",
            "DELETE FROM Passwd WHERE ソフトウェア名 IN (SELECT ソフトウェア名 FROM Passwd"
            " ORDER BY ソフトウェア名 DESC LIMIT 250)"};
        for (int i = 0; i < 250; ++i)
            changes.push_back("INSERT INTO Passwd (ソフトウェア名) VALUES ('added elsewhere " +
                              std::to_string(i) + "')");
        write(*other, changes);
    }

    std::vector<double> references, merges;
    for (int round = 0; round < 5; ++round) {
        fs::copy_file(base, ours, fs::copy_options::overwrite_existing);
        // Reference: one unlock, key derivation taken off, and one save after one change.
        const auto start = bench::Clock::now();
        auto table = TableFile::unlock(ours, kPassword);
        const double unlock = bench::msSince(start) - ms(table->keyDerivationTime());
        write(*table, {"UPDATE Passwd SET 備考 = 備考 || '.' WHERE ソフトウェア名 IN (SELECT"
                       " ソフトウェア名 FROM Passwd LIMIT 1 OFFSET 5000)"});
        const double save = ms(table->timeSaving());
        references.push_back(unlock + save);
        // The merge: the other copy read under our key, merged in, the result saved.
        const auto merging = bench::Clock::now();
        const MergeReport report = table->mergeCopy(theirs);
        merges.push_back(bench::msSince(merging));
        if (round == 0)
            std::printf("merged in: %d added, %d changed, %d removed\n", report.added,
                        report.changed, report.removed);
    }
    const double reference = bench::median(references), merge = bench::median(merges);
    std::printf(
        "%d accounts, 1,000 differing: merge %.1f ms, unlock + save %.1f ms (key "
        "derivation apart): %.2fx (goal <= 1.5x)\n",
        count, merge, reference, merge / reference);
    fs::remove_all(folder);
    return 0;
}
