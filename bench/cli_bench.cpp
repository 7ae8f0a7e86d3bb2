// vantry-cli list and show on a large table, each run as a whole process (start, unlock,
// read, print), against the sqlite3 shell reading the same rows from a plain copy in the
// same run, also as a whole process. The key derivation is set to its cheapest and timed
// apart, then taken off the tool's figures: it is slow on purpose and no part of reading.
//
//   cli_bench [ACCOUNTS] [--reps N] [--keep] [--also PATH]   (default 100000 accounts, 7 runs)
//
// --keep leaves the table files (master password "bench") for a profiler; --also times
// another build of the tool (an earlier one, say) on the same table, its runs taken in
// turn with this build's, since two runs of the bench a minute apart differ by more than
// a process's start.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchTable.h"

namespace {

// Runs a program with its output to /dev/null and line on descriptor 3; wall time in ms,
// -1 when it failed.
double timeProcess(const std::vector<std::string>& arguments, const std::string& line) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const auto start = bench::Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(pipeFds[0], 3);
        if (pipeFds[0] != 3) close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[0]);
    const bool written =
        write(pipeFds[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(pipeFds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = bench::msSince(start);
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// The median of each command's runs, the commands run in turn.
std::vector<double> mediansOf(int reps, const std::vector<std::vector<std::string>>& commands,
                              const std::string& line) {
    for (const auto& arguments : commands) timeProcess(arguments, line);  // warms the caches
    std::vector<std::vector<double>> figures(commands.size());
    for (int i = 0; i < reps; ++i)
        for (size_t c = 0; c < commands.size(); ++c)
            figures[c].push_back(timeProcess(commands[c], line));
    std::vector<double> medians;
    for (const auto& runs : figures) {
        const bool failed = std::any_of(runs.begin(), runs.end(), [](double ms) { return ms < 0; });
        medians.push_back(failed ? -1 : bench::median(runs));
    }
    return medians;
}

std::string nameAt(const OpenTable& table, int row) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(table.table()->handle(),
                       "SELECT ソフトウェア名 FROM Passwd LIMIT 1 OFFSET ?", -1, &stmt, nullptr);
    sqlite3_bind_int(stmt, 1, row);
    std::string name;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return name;
}

std::string quotedSql(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
    int accounts = 100000;
    int reps = 7;
    bool keep = false;
    std::vector<std::string> tools = {VANTRY_CLI_PATH};
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--keep")
            keep = true;
        else if (std::string(argv[i]) == "--also" && i + 1 < argc)
            tools.emplace_back(argv[++i]);
        else if (std::string(argv[i]) == "--reps" && i + 1 < argc)
            reps = std::stoi(argv[++i]);
        else
            accounts = std::stoi(argv[i]);
    }
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
        std::printf("cli_bench: the sqlite3 shell is missing, nothing to compare with\n");
        return 1;
    }
    const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    const auto dir = base / ("vantry-cli-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string encrypted = (dir / "Passwd.db").string();
    const std::string plain = (dir / "plain.db").string();
    const std::string password = "bench";

    std::string name;
    {
        OpenTable table(encrypted);
        bench::createTable(table, accounts, bench::RealisticAccounts());
        bench::plainCopy(table, plain);
        name = nameAt(table, accounts / 2);
        table.release();
    }
    // The unlock alone, in this process: what every command pays before it reads a row.
    std::vector<double> kdf, unlock;
    for (int i = 0; i < 3; ++i) {
        const auto start = bench::Clock::now();
        const auto table = TableFile::unlock(encrypted, password);
        unlock.push_back(bench::msSince(start));
        kdf.push_back(
            std::chrono::duration<double, std::milli>(table->keyDerivationTime()).count());
    }
    const double kdfMs = bench::median(kdf);

    const std::vector<std::string> tableArgs = {"--table", encrypted, "--password-fd", "3"};
    struct Case {
        const char* step;
        std::vector<std::string> cli;  // after the tool's path
        std::string sql;
    };
    const Case cases[] = {
        {"list", {"list"}, "SELECT ソフトウェア名 FROM Passwd"},
        {"show",
         {"show", name, "--reveal"},
         "SELECT * FROM Passwd WHERE ソフトウェア名 = " + quotedSql(name)},
    };
    std::printf("# cli_bench, %d accounts, median of %d runs of a whole process\n", accounts, reps);
    std::printf("key derivation (cheapest cost, taken off): %.2f ms\n", kdfMs);
    std::printf("unlock in one process (table file %.1f MB, key derivation included): %.2f ms\n\n",
                static_cast<double>(std::filesystem::file_size(encrypted)) / 1e6,
                bench::median(unlock));
    std::printf("| step | vantry-cli ms | sqlite3 shell ms | ratio (goal <= 1.5) |\n");
    std::printf("|---|---|---|---|\n");
    for (const Case& c : cases) {
        std::vector<std::vector<std::string>> commands;
        for (const std::string& tool : tools) {
            commands.push_back({tool});
            commands.back().insert(commands.back().end(), c.cli.begin(), c.cli.end());
            commands.back().insert(commands.back().end(), tableArgs.begin(), tableArgs.end());
        }
        // The shell runs in turn with the tools, so that a change in the machine's load
        // falls on both sides of the ratio; it leaves descriptor 3 unread.
        commands.push_back({"sqlite3", "-batch", plain, c.sql});
        const std::vector<double> cliMs = mediansOf(reps, commands, password + "\n");
        const double shellMs = cliMs.back();
        for (size_t t = 0; t < tools.size(); ++t) {
            const double ms = cliMs[t] < 0 ? -1 : cliMs[t] - kdfMs;
            const std::string step = t == 0 ? c.step : std::string(c.step) + " (" + tools[t] + ")";
            std::printf("| %s | %.2f | %.2f | %.2f |\n", step.c_str(), ms, shellMs,
                        shellMs > 0 ? ms / shellMs : 0.0);
        }
        std::fflush(stdout);
    }
    if (keep)
        std::printf("\nkept %s\n", dir.c_str());
    else
        std::filesystem::remove_all(dir);
    return 0;
}
