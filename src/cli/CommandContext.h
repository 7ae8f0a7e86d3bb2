#pragma once

#include <iosfwd>
#include <string>

class CliMessages;
class CommandLine;
class PasswordInput;

// What every command of vantry-cli is given: its command line, where to write, the
// language and the password input, and the table file's path.
struct CommandContext {
    const CommandLine& line;
    const CliMessages& messages;
    std::ostream& out;
    std::ostream& err;
    // A value printed alone (--field, generate) ends with a newline only on a terminal,
    // so that "| xclip" takes the bare value.
    bool outIsTerminal;
    PasswordInput& passwords;
    std::string tablePath;
};
