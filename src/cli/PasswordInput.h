#pragma once

#include <optional>
#include <string>

#include "cli/SecretText.h"

class CliMessages;

// Where vantry-cli reads passwords: the terminal (/dev/tty) without echo, or a file
// descriptor the caller opened (--password-fd N, one password a line). Never an argument
// or the environment, which other users and the shell's history may see.
class PasswordInput {
  public:
    // passwordFd: the descriptor of --password-fd, when given.
    PasswordInput(std::optional<int> passwordFd, const CliMessages& messages);

    // The master password: the next line of the descriptor, or asked once.
    SecretText master();
    // A new master password: the next line of the descriptor, or asked twice.
    SecretText newMaster();
    // An account's password: the next line of standard input when fromStdin, else asked
    // twice on the terminal. Throws CliError when empty or when the two differ.
    SecretText account(const std::string& name, bool fromStdin);

    // One line of fd, without its newline, read a byte at a time so that nothing after it
    // is taken from a pipe another read may want.
    static SecretText readLine(int fd);
    // The same without echo when fd is a terminal (--password-stdin typed by hand), prompt
    // written to fd first (none when empty).
    static SecretText readQuietly(int fd, const std::string& prompt = {});

  private:
    SecretText ask(const std::string& prompt);
    SecretText askTwice(const std::string& prompt, const std::string& repeat);

    std::optional<int> passwordFd_;
    const CliMessages& messages_;
};
