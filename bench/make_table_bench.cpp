// Makes a table file of realistic accounts for the start-up benchmark (startup_bench.sh):
//   make_table_bench PATH COUNT
// The master password is "bench" and the key derivation the cheapest, so that the start-up
// times the table, not the key.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "BenchTable.h"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PATH COUNT\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    char* end = nullptr;
    const long count = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || count < 0 || count > 10'000'000) {
        std::fprintf(stderr, "COUNT must be a number of rows from 0 to 10000000\n");
        return 2;
    }
    try {
        bench::RealisticAccounts accounts;
        OpenTable table(path);
        bench::createTable(table, static_cast<int>(count), accounts);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
