// Counts the copies of account texts and of the master password in a running program's
// memory (memory_scan.sh runs it on the window program after a lock):
//   memory_scan PID NEEDLES
// NEEDLES holds "kind<TAB>text" lines as make_table_bench --needles writes them; each
// text is looked for in UTF-8 and in UTF-16. Prints, per kind, how many texts have any
// copy and how many copies there are, then "total-copies N". Texts shorter than 8 bytes
// are left out. Reading another process's memory needs the right to trace it (root, or
// the same user with ptrace allowed); exits 77 when it is not given.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/MemoryScan.h"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PID NEEDLES\n", argv[0]);
        return 2;
    }
    const pid_t pid = static_cast<pid_t>(std::atoi(argv[1]));
    std::ifstream lines(argv[2]);
    if (pid <= 0 || !lines) {
        std::fprintf(stderr, "usage: %s PID NEEDLES\n", argv[0]);
        return 2;
    }
    try {
        MemoryScan scan;
        // For each kind: the scan's numbers of its texts, two (both forms) per text.
        std::map<std::string, std::vector<std::pair<int, int>>> kinds;
        std::string line;
        while (std::getline(lines, line)) {
            const auto tab = line.find('\t');
            if (tab == std::string::npos) continue;
            const std::string text = line.substr(tab + 1);
            const int utf8 = scan.add(MemoryScan::masked(text));
            const int utf16 = scan.add(MemoryScan::maskedUtf16(text));
            if (utf8 >= 0 || utf16 >= 0) kinds[line.substr(0, tab)].push_back({utf8, utf16});
        }
        if (!MemoryScan::canRead(pid)) {
            std::fprintf(stderr, "cannot read the memory of process %d\n", static_cast<int>(pid));
            return 77;
        }
        const std::vector<int> found = scan.scan(pid);
        long total = 0;
        for (const auto& [kind, texts] : kinds) {
            int withCopy = 0;
            long copies = 0;
            for (const auto& [utf8, utf16] : texts) {
                const int n = (utf8 >= 0 ? found[utf8] : 0) + (utf16 >= 0 ? found[utf16] : 0);
                copies += n;
                withCopy += n > 0;
            }
            total += copies;
            std::printf("%-9s %d of %zu texts found, %ld copies\n", kind.c_str(), withCopy,
                        texts.size(), copies);
        }
        std::printf("total-copies %ld\n", total);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
