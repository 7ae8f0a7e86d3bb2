#pragma once

#include <stdexcept>
#include <string>

// Ends a command of vantry-cli with one line on stderr and an exit code: 1 for what the
// user asked that cannot be done, 2 for a command line that cannot be understood.
class CliError : public std::runtime_error {
  public:
    static constexpr int kUserError = 1;
    static constexpr int kBadCommandLine = 2;

    CliError(int exitCode, const std::string& message)
        : std::runtime_error(message), exitCode_(exitCode) {}

    static CliError user(const std::string& message) { return {kUserError, message}; }
    static CliError usage(const std::string& message) { return {kBadCommandLine, message}; }

    int exitCode() const { return exitCode_; }

  private:
    int exitCode_;
};
