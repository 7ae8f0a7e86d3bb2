/*
 * Reads passwords from a descriptor, standard input or the controlling terminal. master(),
 * newMaster() and account() choose the source, readQuietly() turns echo off if it is a terminal,
 * and readLine() collects the bytes. The terminal's state is shared with a signal handler through
 * two file-level variables, so only one prompt may be active at a time.
 */
#include "cli/PasswordInput.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "cli/CliError.h"
#include "cli/CliMessages.h"

namespace {

using Id = CliMessages::Id;

// The terminal's settings while echo is off, for the signal handler to put back: an
// interrupted prompt must not leave the shell without echo.
int echoTerminal = -1;
// Meaningful only while echoTerminal is 0 or more.
termios echoSettings;

// Raising the signal again under its default action lets the parent see that the signal ended the
// process, not an ordinary exit.
void restoreEchoAndDie(int signal) {
    if (echoTerminal >= 0) tcsetattr(echoTerminal, TCSAFLUSH, &echoSettings);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Repeats after a partial write. A failed write is dropped, so a prompt that cannot be shown does
// not stop the reading.
void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

PasswordInput::PasswordInput(std::optional<int> passwordFd, const CliMessages& messages)
    : passwordFd_(passwordFd), messages_(messages) {}

// A newline, the end of input and a read error all end the line, so an empty result may mean any
// of them. A last line without a newline is still returned.
SecretText PasswordInput::readLine(int fd) {
    SecretText line;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        line.append(c);
    }
    c = 0;
    return line;
}

SecretText PasswordInput::readQuietly(int fd, const std::string& prompt) {
    termios settings;
    if (tcgetattr(fd, &settings) != 0) {
        writeAll(fd, prompt);
        return readLine(fd);
    }
    // A terminal: what is typed is not shown, only the newline that ends it.
    echoSettings = settings;
    // Set after echoSettings, so that the handler never restores settings that are not filled in
    // yet.
    echoTerminal = fd;
    std::signal(SIGINT, restoreEchoAndDie);
    std::signal(SIGTERM, restoreEchoAndDie);
    std::signal(SIGHUP, restoreEchoAndDie);
    termios silent = settings;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    silent.c_lflag |= ECHONL;
    tcsetattr(fd, TCSAFLUSH, &silent);
    // Asked only once nothing typed is shown.
    writeAll(fd, prompt);
    SecretText answer = readLine(fd);
    // Echo comes back before the handlers are removed; the other way round, a signal in between
    // would leave the terminal silent.
    tcsetattr(fd, TCSAFLUSH, &settings);
    echoTerminal = -1;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    return answer;
}

SecretText PasswordInput::ask(const std::string& prompt) {
    // Opened by name, so the prompt works even when standard input and output are redirected.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) throw CliError::user(messages_.text(Id::NoTerminal));
    SecretText answer = readQuietly(tty, prompt);
    ::close(tty);
    return answer;
}

SecretText PasswordInput::askTwice(const std::string& prompt, const std::string& repeat) {
    SecretText first = ask(prompt);
    if (first.empty()) throw CliError::user(messages_.text(Id::EmptyPassword));
    const SecretText second = ask(repeat);
    if (!(first == second)) throw CliError::user(messages_.text(Id::PasswordsDiffer));
    return first;
}

// An empty answer is passed on here, unlike in newMaster() and account().
SecretText PasswordInput::master() {
    if (passwordFd_) return readQuietly(*passwordFd_);
    return ask(messages_.text(Id::PromptMaster));
}

// A descriptor is read once, without a repeat, since a second read would take the next line.
SecretText PasswordInput::newMaster() {
    if (passwordFd_) {
        SecretText password = readQuietly(*passwordFd_);
        if (password.empty()) throw CliError::user(messages_.text(Id::EmptyPassword));
        return password;
    }
    return askTwice(messages_.text(Id::PromptNewMaster), messages_.text(Id::PromptRepeatMaster));
}

SecretText PasswordInput::account(const std::string& name, bool fromStdin) {
    if (fromStdin) {
        SecretText password = readQuietly(STDIN_FILENO);
        if (password.empty()) throw CliError::user(messages_.text(Id::EmptyPassword));
        return password;
    }
    return askTwice(messages_.text(Id::PromptPassword, name), messages_.text(Id::PromptRepeat));
}
