#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/CliMessages.h"

// vantry-cli from its arguments to its exit code: parses the command line, runs the
// command, and turns every failure into one line on err and the code 1 (refused) or 2
// (bad command line).
class CliProgram {
  public:
    CliProgram(CliMessages::Language language, std::ostream& out, std::ostream& err,
               bool outIsTerminal);

    // arguments without the program's name.
    int run(const std::vector<std::string>& arguments);

  private:
    // The message for a failure of the store, in the user's language where the tool
    // knows the failure, else the store's own (Japanese) text, on one line.
    std::string messageOf(const std::exception& failure, const std::string& tablePath) const;

    CliMessages messages_;
    std::ostream& out_;
    std::ostream& err_;
    bool outIsTerminal_;
};
