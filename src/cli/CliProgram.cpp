/*
 * Runs one command from parsed arguments to exit code. The command line is parsed first, then the
 * password source and the table path are settled, and all of it is handed to the command function
 * in one context object. Commands report failure by throwing; run catches the exception, writes
 * one line to the error stream and returns the code. Success also depends on the output stream
 * having taken everything.
 */
#include "cli/CliProgram.h"

#include <fcntl.h>

#include <charconv>
#include <map>
#include <ostream>

#include "cli/AccountCommands.h"
#include "cli/CliError.h"
#include "cli/CliTable.h"
#include "cli/CommandContext.h"
#include "cli/CommandHelp.h"
#include "cli/CommandLine.h"
#include "cli/ExchangeCommands.h"
#include "cli/PasswordCommands.h"
#include "cli/PasswordInput.h"
#include "container/TableFileError.h"
#include "store/InUseFile.h"

namespace {

using Id = CliMessages::Id;

// Gives nullopt without the option, else a descriptor number that is whole, not negative and open
// in this process. F_GETFD changes nothing and fails on a descriptor that is not open, so a wrong
// number ends as a usage error before any command starts.
std::optional<int> passwordFd(const CommandLine& line, const CliMessages& messages) {
    const auto value = line.value("--password-fd");
    if (!value) return std::nullopt;
    int fd = -1;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), fd);
    if (error != std::errc() || end != value->data() + value->size() || fd < 0 ||
        fcntl(fd, F_GETFD) < 0)
        throw CliError::usage(messages.text(Id::BadValue, "--password-fd", *value));
    return fd;
}

// Each CR or LF becomes one space, so a CR LF leaves two; the length stays the same.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

}  // namespace

CliProgram::CliProgram(CliMessages::Language language, std::ostream& out, std::ostream& err,
                       bool outIsTerminal)
    : messages_(language), out_(out), err_(err), outIsTerminal_(outIsTerminal) {}

int CliProgram::run(const std::vector<std::string>& arguments) {
    // Declared outside the try block because the last handler needs it to name the table file.
    std::string tablePath;
    try {
        const CommandLine line = CommandLine::parse(arguments, messages_);
        // Help returns before the password descriptor is checked and before a table path is looked
        // for, so it needs neither.
        if (line.wantsHelp()) {
            out_ << commandhelp::text(line.command(), messages_.language());
            return 0;
        }
        PasswordInput passwords(passwordFd(line, messages_), messages_);
        // generate works without a table, so its path stays empty and the folder rule is not
        // asked. For the other commands an empty path is replaced by the default one.
        if (line.command() != "generate") tablePath = line.value("--table").value_or(std::string());
        if (tablePath.empty() && line.command() != "generate") tablePath = CliTable::defaultPath();
        const CommandContext context{line,           messages_, out_,     err_,
                                     outIsTerminal_, passwords, tablePath};
        using Command = void (*)(const CommandContext&);
        static const std::map<std::string, Command> commands = {
            {"list", accountcommands::list},
            {"show", accountcommands::show},
            {"add", accountcommands::add},
            {"edit", accountcommands::edit},
            {"remove", accountcommands::remove},
            {"export", exchangecommands::exportFile},
            {"import", exchangecommands::importFile},
            {"passwd", passwordcommands::changeMaster},
            {"generate", passwordcommands::generate},
        };
        commands.at(line.command())(context);
        // A full disk or a closed pipe: a script must not take a cut list for the whole.
        if (!out_.flush()) throw CliError::user(messages_.text(Id::OutputFailed));
        return 0;
    } catch (const CliError& e) {
        // This handler has to stand before the one for std::exception, which is a base of
        // CliError: otherwise code 2 for a bad command line would turn into 1.
        err_ << "vantry-cli: " << oneLine(e.what()) << std::endl;
        return e.exitCode();
    } catch (const std::exception& e) {
        err_ << "vantry-cli: " << messageOf(e, tablePath) << std::endl;
        return CliError::kUserError;
    }
}

std::string CliProgram::messageOf(const std::exception& failure,
                                  const std::string& tablePath) const {
    // The failures are told apart by their type, not by their text. The two file texts that name
    // no type here, and other exceptions, fall through to their own what().
    if (dynamic_cast<const WrongPassword*>(&failure)) return messages_.text(Id::WrongPassword);
    if (dynamic_cast<const TableInUse*>(&failure)) return messages_.text(Id::TableInUse, tablePath);
    if (dynamic_cast<const TableFileMissing*>(&failure))
        return messages_.text(Id::TableMissing, tablePath);
    if (dynamic_cast<const PlainTableFile*>(&failure))
        return messages_.text(Id::PlainTable, tablePath);
    return oneLine(failure.what());
}
