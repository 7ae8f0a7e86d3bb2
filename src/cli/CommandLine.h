#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

class CliMessages;

// The command line of vantry-cli: a command, its arguments and its options, checked
// against what the command accepts. Options may come anywhere after the command, as
// "--name value" or "--name=value"; "--" ends them, for a name that begins with "-".
class CommandLine {
  public:
    // Throws CliError (exit code 2) for an unknown command or option, a missing value or
    // a wrong number of arguments. An empty argument list, or --help anywhere, asks for
    // help and is checked no further.
    static CommandLine parse(const std::vector<std::string>& arguments,
                             const CliMessages& messages);

    // The commands, in the order the help lists them.
    static const std::vector<std::string>& commands();

    const std::string& command() const { return command_; }
    const std::vector<std::string>& arguments() const { return arguments_; }
    bool wantsHelp() const { return help_; }

    bool has(const std::string& option) const { return options_.contains(option); }
    // The value given to an option; nullopt when the option was not given, "" for a flag
    // or an option whose value may be left out (--generate).
    std::optional<std::string> value(const std::string& option) const;

  private:
    std::string command_;
    std::vector<std::string> arguments_;
    std::map<std::string, std::string> options_;
    bool help_ = false;
};
