// Makes a table file of realistic accounts for the start-up benchmark (startup_bench.sh)
// and the memory scan (memory_scan.sh):
//   make_table_bench PATH COUNT [--password PASSWORD] [--needles FILE] [--names FILE]
// The master password is "bench" unless given, and the key derivation the cheapest, so
// that the start-up times the table, not the key. --needles writes every account text and
// the master password, one "kind<TAB>text" a line, for memory_scan to look for. --names
// gives the first accounts the names of FILE, one a line (japanese_list_shot.sh).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "BenchTable.h"

namespace {

constexpr const char* kKinds[] = {"name", "user", "password", "homepage", "mail", "notes"};

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s PATH COUNT [--password PASSWORD] [--needles FILE] [--names FILE]\n",
                 program);
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) return usage(argv[0]);
    const std::string path = argv[1];
    char* end = nullptr;
    const long count = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || count < 0 || count > 10'000'000) {
        std::fprintf(stderr, "COUNT must be a number of rows from 0 to 10000000\n");
        return 2;
    }
    std::string password = "bench";
    std::string needlesPath;
    std::string namesPath;
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc) return usage(argv[0]);
        if (std::strcmp(argv[i], "--password") == 0)
            password = argv[i + 1];
        else if (std::strcmp(argv[i], "--needles") == 0)
            needlesPath = argv[i + 1];
        else if (std::strcmp(argv[i], "--names") == 0)
            namesPath = argv[i + 1];
        else
            return usage(argv[0]);
    }
    try {
        std::ofstream needles;
        if (!needlesPath.empty()) {
            needles.open(needlesPath);
            if (!needles) throw std::runtime_error("cannot write " + needlesPath);
            needles << "master\t" << password << '\n';
        }
        std::vector<std::string> names;
        if (!namesPath.empty()) {
            std::ifstream file(namesPath);
            if (!file) throw std::runtime_error("cannot read " + namesPath);
            for (std::string line; std::getline(file, line);)
                if (!line.empty()) names.push_back(line);
        }
        bench::RealisticAccounts accounts;
        const auto makeRow = [&](int i) {
            bench::Row row = accounts(i);
            if (static_cast<std::size_t>(i) < names.size()) row[0] = names[i];
            if (needles.is_open())
                for (std::size_t c = 0; c < row.size(); ++c) {
                    // One line a text: a note is looked for up to its first line break.
                    const std::string text = row[c].substr(0, row[c].find_first_of("\r\n"));
                    if (!text.empty()) needles << kKinds[c] << '\t' << text << '\n';
                }
            return row;
        };
        OpenTable table(path);
        bench::createTable(table, static_cast<int>(count), makeRow, KdfParams::cheapest(),
                           password);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
