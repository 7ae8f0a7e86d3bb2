#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/CliProgram.h"

int main(int argc, char* argv[]) {
    // The decrypted table is in this process's memory: no core file and no other program
    // of the user (ptrace, /proc/PID/mem) may read it.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);

    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    CliProgram program(CliMessages::languageOfProcess(), std::cout, std::cerr,
                       isatty(STDOUT_FILENO) == 1);
    return program.run(arguments);
}
