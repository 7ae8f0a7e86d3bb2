#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

// vantry-cli run as a subprocess, as a script runs it: the master password on descriptor
// 3 (--password-fd 3), standard input given, no terminal (a session of its own, so that a
// prompt on /dev/tty fails instead of waiting), HOME and the locale chosen.
struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct CliInput {
    std::string passwordLines = {};  // written to descriptor 3
    std::string standardInput = {};
    std::string lang = "C.UTF-8";
    std::string home = "/nonexistent";
    std::vector<std::string> moreEnvironment = {};  // "NAME=value"
    std::string program = {};                       // a copy of vantry-cli; the built one
};

// A started vantry-cli that has been given nothing yet.
struct CliStarted {
    pid_t pid;
    int passwordFd;
    int stdinFd;
    int outFd;
    int errFd;
};

class CliRun {
  public:
    static std::string program() { return VANTRY_CLI_PATH; }

    static CliResult run(const std::vector<std::string>& arguments, const CliInput& input) {
        return finish(start(arguments, input), input);
    }

    static CliStarted start(const std::vector<std::string>& arguments, const CliInput& input) {
        int passwordPipe[2], inPipe[2], outPipe[2], errPipe[2];
        if (pipe(passwordPipe) || pipe(inPipe) || pipe(outPipe) || pipe(errPipe))
            throw std::runtime_error("pipe");
        const pid_t child = fork();
        if (child == 0) {
            setsid();
            dup2(inPipe[0], 0);
            dup2(outPipe[1], 1);
            dup2(errPipe[1], 2);
            dup2(passwordPipe[0], 3);
            for (int fd : {passwordPipe[0], passwordPipe[1], inPipe[0], inPipe[1], outPipe[0],
                           outPipe[1], errPipe[0], errPipe[1]})
                if (fd > 3) close(fd);
            std::vector<std::string> env = {"HOME=" + input.home, "LANG=" + input.lang,
                                            "PATH=/usr/bin:/bin"};
            // The test's own runtime folder, where the in-use files of its tables are.
            if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
                env.push_back(std::string("XDG_RUNTIME_DIR=") + runtime);
            env.insert(env.end(), input.moreEnvironment.begin(), input.moreEnvironment.end());
            std::vector<char*> envp;
            for (auto& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            std::vector<std::string> args = {input.program.empty() ? program() : input.program};
            args.insert(args.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(passwordPipe[0]);
        close(inPipe[0]);
        close(outPipe[1]);
        close(errPipe[1]);
        return {child, passwordPipe[1], inPipe[1], outPipe[0], errPipe[0]};
    }

    // Gives the started program its passwords and input and waits for it.
    static CliResult finish(const CliStarted& started, const CliInput& input) {
        signal(SIGPIPE, SIG_IGN);
        writeAll(started.passwordFd, input.passwordLines);
        close(started.passwordFd);
        writeAll(started.stdinFd, input.standardInput);
        close(started.stdinFd);
        CliResult result;
        readBoth(started.outFd, started.errFd, result.out, result.err);
        int status = 0;
        waitpid(started.pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }

  private:
    static void writeAll(int fd, const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n <= 0) return;  // the program left without reading it all
            done += static_cast<size_t>(n);
        }
    }

    static void readBoth(int out, int err, std::string& outText, std::string& errText) {
        pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
        int open = 2;
        char buffer[65536];
        while (open > 0) {
            poll(fds, 2, -1);
            for (pollfd& p : fds) {
                if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
                const ssize_t n = read(p.fd, buffer, sizeof buffer);
                if (n <= 0) {
                    close(p.fd);
                    p.fd = -1;
                    --open;
                    continue;
                }
                (p.fd == out ? outText : errText).append(buffer, static_cast<size_t>(n));
            }
        }
    }
};
