// Times what the list does with a large table: opening each kind of index query, and
// storing one change followed by the reopen that every edit ends with.
// Usage: store_bench [rows]   (default 100000)
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "store/Module.h"
#include "store/TableFile.h"

namespace {

std::string randomName(std::mt19937& rng, int i) {
    static const char* starts[] = {"あ", "カ", "ｻ", "漢", "A", "b", "Z", "1", "ガ", "わ"};
    return std::string(starts[rng() % 10]) + "name" + std::to_string(i);
}

void fill(const std::string& path, int rows) {
    TableFile::createEmpty(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Passwd VALUES (?,?,?,?,?,?)", -1, &stmt, nullptr);
    std::mt19937 rng(42);
    for (int i = 0; i < rows; ++i) {
        const std::string name = randomName(rng, i);
        const std::string values[] = {name,
                                      "user" + std::to_string(i),
                                      "pass-word-" + name,
                                      "https://example.com/" + std::to_string(i),
                                      "user" + std::to_string(i) + "@example.com",
                                      "メモ\r\nmemo line"};
        sqlite3_reset(stmt);
        for (int c = 0; c < 6; ++c)
            sqlite3_bind_text(stmt, c + 1, values[c].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

template <class Fn>
double millis(Fn fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::stoi(argv[1]) : 100000;
    const auto dir = std::filesystem::temp_directory_path() / "vantry-store-bench";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string appDir = dir.string() + "/";
    fill(appDir + "Passwd.db", rows);

    TMo mo;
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
