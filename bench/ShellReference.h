#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "BenchTable.h"

namespace bench {

// The sqlite3 command-line shell running SQL on a table file, timed from outside: the
// figures count the statements' own time, with the shell's start-up taken off by a run
// of the same length that does nothing.
class ShellReference {
  public:
    struct Run {
        double ms = -1;    // per statement; -1 when the shell is missing or failed
        long peakKiB = 0;  // the shell's peak resident memory
    };

    ShellReference(std::string database, std::string scratch)
        : database_(std::move(database)), scratch_(std::move(scratch)) {}

    bool available() const { return std::system("command -v sqlite3 >/dev/null 2>&1") == 0; }

    // Runs sql (one statement, without the ending semicolon) times times, its rows
    // written to /dev/null, with case-sensitive LIKE as the program sets it.
    Run time(const std::string& sql, int times) {
        std::string body, idle;
        for (int i = 0; i < times; ++i) {
            body += sql + ";\n";
            idle += "SELECT 1;\n";
        }
        const Run work = run(body);
        const Run nothing = run(idle);
        Run result;
        result.peakKiB = work.peakKiB;
        if (work.ms >= 0 && nothing.ms >= 0) result.ms = (work.ms - nothing.ms) / times;
        if (result.ms < 0 && work.ms >= 0) result.ms = 0;
        return result;
    }

  private:
    Run run(const std::string& statements) {
        const std::string script = scratch_ + "/shell.sql";
        {
            std::ofstream out(script, std::ios::binary);
            out << "PRAGMA case_sensitive_like = ON;\n.output /dev/null\n" << statements;
        }
        const auto start = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            const int in = open(script.c_str(), O_RDONLY);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(in, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("sqlite3", "sqlite3", "-batch", database_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        Run result;
        int status = 0;
        rusage usage{};
        if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return result;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return result;
        result.ms = msSince(start);
        result.peakKiB = usage.ru_maxrss;
        return result;
    }

    std::string database_;
    std::string scratch_;
};

}  // namespace bench
