// vantry-cli on a terminal (a pseudo-terminal here): the passwords it asks for are not
// echoed, a second typing must match, and an interrupted prompt gives the echo back.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "CliRun.h"
#include "store/TableFile.h"
#include "support/TableFixture.h"

namespace {

// Runs the program as the child of a pseudo-terminal and plays the person in front of it. The
// constructor starts the child, type() and waitFor() take turns on the master side, and finish()
// collects the exit. One object serves one run.
class Terminal {
  public:
    // masterOnFd3: when given, the master password waits on descriptor 3, a pipe.
    explicit Terminal(const std::vector<std::string>& arguments,
                      const std::string& masterOnFd3 = {}) {
        int pipeFds[2] = {-1, -1};
        if (!masterOnFd3.empty() && pipe(pipeFds) != 0) ADD_FAILURE() << "pipe";
        // The slave side becomes the child's standard streams and controlling terminal, so prompts
        // arrive on master_ and a typed Ctrl+C turns into a signal.
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (pipeFds[0] >= 0) {
                dup2(pipeFds[0], 3);
                // The child's copy of the write end has to go, or reading descriptor 3 would never
                // reach end of file.
                close(pipeFds[1]);
            }
            std::vector<std::string> args = {CliRun::program()};
            args.insert(args.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            char lang[] = "LANG=C.UTF-8";
            char home[] = "HOME=/nonexistent";
            // The child sees these two variables and nothing of the caller's environment.
            char* envp[] = {lang, home, nullptr};
            execve(argv[0], argv.data(), envp);
            // Reached only when execve fails. _exit skips the exit handlers copied from the test
            // process, and finish() then reports 127.
            _exit(127);
        }
        if (pipeFds[0] >= 0) {
            close(pipeFds[0]);
            const std::string line = masterOnFd3 + "\n";
            if (write(pipeFds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                ADD_FAILURE() << "could not give the master password";
            close(pipeFds[1]);
        }
    }
    ~Terminal() {
        // A child that finish() has reaped must not be signalled: its process id may belong to
        // another process by now.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
    }

    // Reads until text has appeared (true) or five seconds passed.
    bool waitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (seen_.find(text, from_) == std::string::npos) {
            // Ended gives up at once, since whatever was read earlier has already been searched.
            if (std::chrono::steady_clock::now() > deadline || readSome(100) == Read::Ended)
                return false;
        }
        // The next search starts behind this match, so an old prompt cannot satisfy it: after
        // "Master password: " at the very start, from_ is 17.
        from_ = seen_.find(text, from_) + text.size();
        return true;
    }
    void type(const std::string& text) {
        if (write(master_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            ADD_FAILURE() << "could not type";
    }
    // The master side reports the settings the child made on its terminal. A failing tcgetattr
    // counts as echo off.
    bool echoIsOn() const {
        termios settings;
        return tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO);
    }
    // Everything shown once the program has ended, and how it ended; -1 when it was still
    // waiting after twenty seconds (it is killed).
    int finish() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            // exited_ stays false here, which leaves the killing and reaping to the destructor.
            if (std::chrono::steady_clock::now() > deadline) return -1;
            // Reading while waiting keeps the child from blocking on a full terminal buffer.
            readSome(50);
        }
        while (readSome(0) == Read::Some) {
        }
        exited_ = true;
        // Signals are reported as a shell does: SIGKILL, 9, gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Waits up to five seconds for the terminal's echo to be as wanted.
    bool waitForEcho(bool on) const {
        // 500 rounds of 10 ms make the five seconds.
        for (int i = 0; i < 500 && echoIsOn() != on; ++i) usleep(10000);
        return echoIsOn() == on;
    }
    const std::string& seen() const { return seen_; }

  private:
    enum class Read { Some, Nothing, Ended };
    Read readSome(int timeoutMs) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return Read::Nothing;
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        // On Linux the master fails with EIO once the slave side is closed everywhere, so an error
        // means the end just as 0 does.
        if (n <= 0) return Read::Ended;
        seen_.append(buffer, static_cast<size_t>(n));
        return Read::Some;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    std::string seen_;
    size_t from_ = 0;
};

class CliTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.createTable({named("Apple")});
        dir.table().release();
    }
    TableDir dir;
};

TEST_F(CliTerminal, PasswordsAreAskedWithoutEchoAndTheSecondMustMatch) {
    {
        Terminal terminal({"add", "Typed", "--table", dir.tablePath()});
        ASSERT_TRUE(terminal.waitFor("Master password: ")) << terminal.seen();
        // Checked straight after the prompt, so the echo has to be off before the prompt is
        // written.
        EXPECT_FALSE(terminal.echoIsOn());
        terminal.type(std::string(TableDir::kPassword) + "\n");
        ASSERT_TRUE(terminal.waitFor("Password for Typed: ")) << terminal.seen();
        terminal.type("typed-on-tty\n");
        ASSERT_TRUE(terminal.waitFor("Repeat the password: ")) << terminal.seen();
        terminal.type("typed-on-tty\n");
        EXPECT_EQ(terminal.finish(), 0) << terminal.seen();
        // Echoed typing would come back on the master side and so be part of seen().
        EXPECT_EQ(terminal.seen().find("typed-on-tty"), std::string::npos) << terminal.seen();
        EXPECT_EQ(terminal.seen().find(TableDir::kPassword), std::string::npos);
        EXPECT_TRUE(terminal.echoIsOn());
    }
    EXPECT_EQ(TableDir::rowsAt(dir.tablePath()).back()[2], "typed-on-tty");

    Terminal differing({"edit", "Apple", "--password", "--table", dir.tablePath()});
    ASSERT_TRUE(differing.waitFor("Master password: "));
    differing.type(std::string(TableDir::kPassword) + "\n");
    ASSERT_TRUE(differing.waitFor("Password for Apple: "));
    differing.type("first\n");
    ASSERT_TRUE(differing.waitFor("Repeat the password: "));
    differing.type("second\n");
    EXPECT_EQ(differing.finish(), 1);
    // The program has ended, but waitFor() searches the text finish() gathered before it tries to
    // read.
    EXPECT_TRUE(differing.waitFor("vantry-cli: the two passwords differ")) << differing.seen();
    // Column 2 is the password; Apple was created without one, and the refused edit must leave it
    // so.
    EXPECT_EQ(TableDir::rowsAt(dir.tablePath()).front()[2], "");
}

// --password-stdin typed by hand is not shown either.
TEST_F(CliTerminal, AStandardInputThatIsATerminalIsReadWithoutEcho) {
    Terminal terminal(
        {"add", "Quiet", "--password-stdin", "--password-fd", "3", "--table", dir.tablePath()},
        TableDir::kPassword);
    // No prompt is awaited in this mode, so the echo going off is the sign that typing may begin;
    // earlier keys would be shown.
    ASSERT_TRUE(terminal.waitForEcho(false));
    terminal.type("stdin-secret\n");
    EXPECT_EQ(terminal.finish(), 0) << terminal.seen();
    EXPECT_EQ(terminal.seen().find("stdin-secret"), std::string::npos) << terminal.seen();
    EXPECT_EQ(TableDir::rowsAt(dir.tablePath()).back()[2], "stdin-secret");
}

TEST_F(CliTerminal, AnInterruptedPromptGivesTheEchoBack) {
    Terminal terminal({"list", "--table", dir.tablePath()});
    ASSERT_TRUE(terminal.waitFor("Master password: "));
    ASSERT_FALSE(terminal.echoIsOn());
    // The terminal turns this byte into SIGINT for the child, and 128 + 2 gives 130.
    terminal.type("\x03");  // Ctrl+C
    EXPECT_EQ(terminal.finish(), 128 + SIGINT);
    EXPECT_TRUE(terminal.echoIsOn());
}

}  // namespace
