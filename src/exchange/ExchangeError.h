#pragma once

#include <stdexcept>
#include <string>

// A fault found in an exchange text file or in a value that cannot be written to one.
// Its text is shown to the user as it stands; line() is the file line it concerns (from
// 1), or 0 when it concerns no line.
class ExchangeError : public std::runtime_error {
  public:
    ExchangeError(int line, const std::string& message)
        : std::runtime_error(line > 0 ? std::to_string(line) + "行目: " + message : message),
          line_(line) {}

    int line() const { return line_; }

  private:
    int line_;
};
