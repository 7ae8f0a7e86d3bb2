// Driver of bench/container_stress.sh, which kills it while it saves.
//   container_stress_bench init  TABLE        creates the table with the counter at 0
//   container_stress_bench save  TABLE COUNT  counts the stored counter on COUNT times, one
//                                             save each, printing each value once saved
//   container_stress_bench check TABLE        prints the counter; exit 1 when the table
//                                             does not open or has lost a row
#include <cstdio>
#include <string>

#include "container/TableFileError.h"
#include "store/AccountModule.h"
#include "store/DbError.h"
#include "store/OpenTable.h"
#include "store/TableFile.h"

namespace {

constexpr const char* kPassword = "stress";
constexpr int kRows = 1000;  // saves of a realistic size

std::string name(int i) {
    return "row" + std::to_string(i);
}

Query& counter(AccountModule& mo, const OpenTable& table) {
    mo.All.setTable(&table);
    mo.All.open();
    mo.All.setCachedUpdates(true);
    return mo.All;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1], path = argv[2];
    try {
        if (mode == "init") {
            auto file = TableFile::createEncrypted(path, kPassword, KdfParams::cheapest());
            file->writeTransaction([&] {
                for (int i = 0; i < kRows; ++i)
                    file->exec(("INSERT INTO Passwd VALUES ('" + name(i) + "', '0', 'pw', " +
                                "'https://example.com/', 'a@example.com', 'メモ')")
                                   .c_str());
            });
            return 0;
        }
        OpenTable table(path);
        table.unlock(kPassword);
        AccountModule mo;
        Query& q = counter(mo, table);
        if (mode == "check") {
            if (q.recordCount() != kRows) {
                std::printf("lost rows: %d\n", q.recordCount());
                return 1;
            }
            std::printf("%s\n", q.field(1).asString().c_str());
            return 0;
        }
        if (mode == "save") {
            const int count = std::stoi(argv[3]);
            const int start = std::stoi(q.field(1).asString());
            for (int value = start + 1; value <= start + count; ++value) {
                q.first();
                q.edit();
                q.field(1).setAsString(std::to_string(value));
                q.applyUpdates();
                q.commitUpdates();
                std::printf("%d\n", value);
                std::fflush(stdout);
            }
            return 0;
        }
    } catch (const DatabaseError& e) {
        std::printf("error: %s\n", e.what());
        return 1;
    } catch (const TableFileError& e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
    return 2;
}
