// Times what the list does with a large table: opening each kind of index query, and
// storing one change followed by the reopen that every edit ends with.
// Usage: store_bench [rows]   (default 100000)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "BenchTable.h"
#include "store/AccountModule.h"
#include "store/TableFile.h"

namespace {

// Names spread over the index tabs, as a user's list would be.
bench::Row account(int i) {
    static const char* starts[] = {"あ", "カ", "ｻ", "漢", "A", "b", "Z", "1", "ガ", "わ"};
    static std::mt19937 rng(42);
    const std::string name = std::string(starts[rng() % 10]) + "name" + std::to_string(i);
    return {name,
            "user" + std::to_string(i),
            "pass-word-" + name,
            "https://example.com/" + std::to_string(i),
            "user" + std::to_string(i) + "@example.com",
            "メモ\r\nmemo line"};
}

double millis(const std::function<void()>& fn) {
    const auto start = bench::Clock::now();
    fn();
    return bench::msSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::stoi(argv[1]) : 100000;
    const auto dir = std::filesystem::temp_directory_path() / "vantry-store-bench";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string appDir = dir.string() + "/";
    bench::createTable(appDir + "Passwd.db", rows, account);

    AccountModule mo;
    for (TQuery* q : {&mo.All, &mo.JP1, &mo.JP11, &mo.A}) {
        q->setDatabaseName(appDir);
        const double ms = millis([&] { q->Open(); });
        std::printf("open %-4s %7d rows  %8.1f ms\n", q->Name().c_str(), q->RecordCount(), ms);
        if (q != &mo.All) q->Close();
    }
    mo.All.setCachedUpdates(true);
    const double add = millis([&] {
        mo.All.Append();
        mo.All.Fields(0).setAsString("追加した名前");
        mo.All.ApplyUpdates();
        mo.All.CommitUpdates();
        mo.All.Close();
        mo.All.Open();
    });
    std::printf("add one row and reopen All   %8.1f ms\n", add);
    mo.All.Close();
    std::filesystem::remove_all(dir);
    return 0;
}
