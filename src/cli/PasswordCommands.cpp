/*
 * Carries out the two commands that make a new password: one re-keys the table with a master
 * password the user supplies, the other prints a random one and touches no table.
 */
#include "cli/PasswordCommands.h"

#include <sodium.h>

#include <charconv>
#include <ostream>

#include "cli/CliError.h"
#include "cli/CliMessages.h"
#include "cli/CliTable.h"
#include "cli/CommandContext.h"
#include "cli/CommandLine.h"
#include "cli/PasswordInput.h"
#include "store/PasswordGenerator.h"

namespace passwordcommands {

void changeMaster(const CommandContext& context) {
    CliTable table(context.tablePath, context.passwords);
    const SecretText password = context.passwords.newMaster();
    // At the program's cost with a fresh salt, as the window's change does; on a failed
    // save the file and the old master password stay.
    table.open().table()->changePassword(password.view());
    table.reportBackupProblem(context.err,
                              context.messages.text(CliMessages::Id::BackupWarning, ""));
}

void generate(const CommandContext& context) {
    PasswordRules rules;
    // Without an argument, the length stays at the default PasswordRules sets.
    if (!context.line.arguments().empty()) {
        const std::string& text = context.line.arguments().front();
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), rules.length);
        // from_chars stops at the first character it cannot use, so "20x" converts to 20 and is
        // caught only by comparing end. A number too large for the type comes back as an error.
        if (error != std::errc() || end != text.data() + text.size() ||
            rules.length < PasswordRules::kMinLength || rules.length > PasswordRules::kMaxLength)
            throw CliError::usage(context.messages.text(CliMessages::Id::BadValue, "LENGTH", text));
    }
    std::string password = PasswordGenerator::generate(rules);
    context.out << password << (context.outIsTerminal ? "\n" : "") << std::flush;
    // A std::string frees its memory without clearing it, so the password is overwritten by hand
    // once it is printed.
    sodium_memzero(password.data(), password.size());
}

}  // namespace passwordcommands
