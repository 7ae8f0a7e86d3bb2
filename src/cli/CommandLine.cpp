/*
 * Splits the words after the program name into a command, its positional arguments and its
 * options, refusing what the command does not accept. A static table gives each command its
 * argument limits and options; parse() settles help requests first, then looks the command up,
 * walks the words and counts the arguments last. Values are kept as text, and rules about their
 * meaning are left to the commands: importFile, for instance, checks that --replace and --add are
 * not combined.
 */
#include "cli/CommandLine.h"

#include <algorithm>

#include "cli/CliError.h"
#include "cli/CliMessages.h"

namespace {

// Decides whether an option consumes the word after it. OptionalNumber does so only for a word of
// digits: "add --generate 24 site" stores "24", while "add --generate site" leaves "site" as the
// account name. A name made of digits alone therefore has to come before a bare --generate.
enum class Takes { Nothing, Value, OptionalNumber };

// Both limits are inclusive. argumentName appears only in the message for a missing argument, so
// it is empty where minArguments is 0.
struct CommandSpec {
    int minArguments;
    int maxArguments;
    const char* argumentName;
    std::map<std::string, Takes> options;
};

const std::map<std::string, Takes>& accountFieldOptions() {
    static const std::map<std::string, Takes> options = {
        {"--user", Takes::Value},
        {"--homepage", Takes::Value},
        {"--mail", Takes::Value},
        {"--notes", Takes::Value},
        {"--password-stdin", Takes::Nothing},
        {"--generate", Takes::OptionalNumber},
    };
    return options;
}

// insert() keeps an entry that is already there, so a command's own definition of an option wins
// over the shared one.
std::map<std::string, Takes> withFields(std::map<std::string, Takes> options) {
    options.insert(accountFieldOptions().begin(), accountFieldOptions().end());
    return options;
}

const std::map<std::string, CommandSpec>& specs() {
    static const std::map<std::string, CommandSpec> table = {
        {"list", {0, 0, "", {{"--tab", Takes::Value}, {"--json", Takes::Nothing}}}},
        {"show",
         {1,
          1,
          "NAME",
          {{"--field", Takes::Value}, {"--reveal", Takes::Nothing}, {"--json", Takes::Nothing}}}},
        {"add", {1, 1, "NAME", withFields({})}},
        {"edit",
         {1, 1, "NAME", withFields({{"--rename", Takes::Value}, {"--password", Takes::Nothing}})}},
        {"remove", {1, 1, "NAME", {}}},
        {"export", {1, 1, "FILE", {{"--utf8", Takes::Nothing}}}},
        {"import",
         {1,
          1,
          "FILE",
          {{"--replace", Takes::Nothing},
           {"--add", Takes::Nothing},
           {"--accept-losses", Takes::Nothing}}}},
        {"passwd", {0, 0, "", {}}},
        {"generate", {0, 1, "", {}}},
    };
    return table;
}

// Options of every command that opens the table.
const std::map<std::string, Takes>& tableOptions() {
    static const std::map<std::string, Takes> options = {
        {"--table", Takes::Value},
        {"--password-fd", Takes::Value},
    };
    return options;
}

// False for an empty text and for a sign, so "-5" is no number. The size is not checked: a run of
// digits too long for an int passes and is left to whoever converts it.
bool isNumber(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Separate from specs() because that map is sorted by name; a new command has to be added to both.
const std::vector<std::string>& CommandLine::commands() {
    static const std::vector<std::string> names = {
        "list", "show", "add", "edit", "remove", "export", "import", "passwd", "generate"};
    return names;
}

CommandLine CommandLine::parse(const std::vector<std::string>& arguments,
                               const CliMessages& messages) {
    using Id = CliMessages::Id;
    CommandLine line;
    // Tested before anything else, so "show --bogus --help" gives help and no error. --help counts
    // in any position, even after "--", but "-h" and "help" only as the first word.
    if (arguments.empty() ||
        std::find(arguments.begin(), arguments.end(), "--help") != arguments.end() ||
        arguments.front() == "-h" || arguments.front() == "help") {
        line.help_ = true;
        // "help show" and "show --help" both give "show"; "help" alone ends up with an empty
        // command, which stands for the overview.
        if (!arguments.empty() && arguments.front() != "--help" && arguments.front() != "-h") {
            line.command_ = arguments.front() == "help" && arguments.size() > 1 ? arguments[1]
                                                                                : arguments.front();
            if (line.command_ == "help") line.command_.clear();
        }
        if (!line.command_.empty() && !specs().contains(line.command_))
            throw CliError::usage(messages.text(Id::UnknownCommand, line.command_));
        return line;
    }
    line.command_ = arguments.front();
    const auto spec = specs().find(line.command_);
    if (spec == specs().end())
        throw CliError::usage(messages.text(Id::UnknownCommand, line.command_));
    // A copy, because the table is shared and must not gain the options merged in below.
    std::map<std::string, Takes> accepted = spec->second.options;
    if (line.command_ != "generate") accepted.insert(tableOptions().begin(), tableOptions().end());

    bool optionsEnded = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // A lone "-" is an argument, and so is each word after "--".
        if (optionsEnded || !word.starts_with("-") || word == "-") {
            line.arguments_.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // Split at the first "=", so "--notes=a=b" gives the value "a=b". Without one, substr() up
        // to npos returns the whole word.
        const size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        const auto option = accepted.find(name);
        if (option == accepted.end()) throw CliError::usage(messages.text(Id::UnknownOption, name));
        std::string value;
        switch (option->second) {
            case Takes::Nothing:
                if (equals != std::string::npos)
                    throw CliError::usage(
                        messages.text(Id::BadValue, name, word.substr(equals + 1)));
                break;
            // The next word is taken even if it begins with "-", and "--notes=" gives an empty
            // value without an error.
            case Takes::Value:
                if (equals != std::string::npos)
                    value = word.substr(equals + 1);
                else if (i + 1 < arguments.size())
                    value = arguments[++i];
                else
                    throw CliError::usage(messages.text(Id::MissingValue, name));
                break;
            case Takes::OptionalNumber:
                if (equals != std::string::npos)
                    value = word.substr(equals + 1);
                else if (i + 1 < arguments.size() && isNumber(arguments[i + 1]))
                    value = arguments[++i];
                // "--generate=" is refused like "--generate=abc", since an empty text is no
                // number; leaving the length out means leaving out the "=" too.
                if (equals != std::string::npos && !isNumber(value))
                    throw CliError::usage(messages.text(Id::BadValue, name, value));
                break;
        }
        // An option given twice keeps its last value.
        line.options_[name] = value;
    }
    const int count = static_cast<int>(line.arguments_.size());
    if (count < spec->second.minArguments)
        throw CliError::usage(messages.text(Id::MissingArgument, spec->second.argumentName));
    // maxArguments is also the index of the first argument too many: "show a b" reports
    // arguments_[1], "b".
    if (count > spec->second.maxArguments)
        throw CliError::usage(
            messages.text(Id::ExtraArgument, line.arguments_[spec->second.maxArguments]));
    return line;
}

std::optional<std::string> CommandLine::value(const std::string& option) const {
    const auto found = options_.find(option);
    if (found == options_.end()) return std::nullopt;
    return found->second;
}
