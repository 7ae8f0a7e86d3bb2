/*
 * Carries out the list, show, add, edit and remove commands on the accounts of a table file. Each
 * opens its own CliTable and reports a wrong option, name or value by throwing CliError. The
 * commands that write change a row in a query, then apply, commit and close it, and mention a
 * backup problem last. kFields ties the options, keys and labels to the columns for show, add and
 * edit alike.
 */
#include "cli/AccountCommands.h"

#include <sodium.h>

#include <array>
#include <charconv>
#include <ostream>
#include <vector>

#include "cli/CliError.h"
#include "cli/CliMessages.h"
#include "cli/CliTable.h"
#include "cli/CommandContext.h"
#include "cli/CommandLine.h"
#include "cli/JsonText.h"
#include "cli/PasswordInput.h"
#include "store/AccountColumns.h"
#include "store/FieldWidth.h"
#include "store/NameTab.h"
#include "store/PasswordGenerator.h"
#include "store/Query.h"

namespace {

using Id = CliMessages::Id;
namespace columns = accountcolumns;

// The fields a command line names, with their option, their key in --field and JSON,
// and their label.
struct FieldName {
    // Index into the query's fields and into the row that CliTable::read() returns.
    int column;
    // Empty for the password, whose options are handled by newPassword() instead.
    const char* option;
    const char* key;
    Id label;
};

// The code below also picks entries as kFields[columns::kPassword] and
// kFields[columns::kSoftwareName], so the order must follow the column numbers. show() prints the
// fields in this order too.
constexpr std::array<FieldName, 6> kFields = {{
    {columns::kSoftwareName, "--rename", "name", Id::LabelName},
    {columns::kUserId, "--user", "id", Id::LabelUser},
    {columns::kPassword, "", "password", Id::LabelPassword},
    {columns::kHomepage, "--homepage", "homepage", Id::LabelHomepage},
    {columns::kMailAddress, "--mail", "mail", Id::LabelMail},
    {columns::kNotes, "--notes", "notes", Id::LabelNotes},
}};

// The tab names of the window, and "all" and "kanji" for scripts that avoid Japanese.
Query& tabQuery(AccountModule& module, const std::string& tab, const CliMessages& messages) {
    static const std::array<const char*, 10> kana = {"あ", "か", "さ", "た", "な",
                                                     "は", "ま", "や", "ら", "わ"};
    for (size_t i = 0; i < kana.size(); ++i)
        if (tab == kana[i]) return *module.kanaRowQueries()[i];
    if (tab == "全て" || tab == "all") return module.All;
    if (tab == "漢字" || tab == "kanji") return module.JP11;
    if (tab.size() == 1) {
        // Clearing bit 0x20 makes an ASCII letter upper case: 'c' (0x63) becomes 'C' (0x43) and
        // picks query 2. A digit such as '1' becomes 0x11, falls outside A to Z and is refused.
        const char letter = static_cast<char>(tab[0] & ~0x20);
        if (letter >= 'A' && letter <= 'Z') return *module.letterQueries()[letter - 'A'];
    }
    throw CliError::usage(messages.text(Id::BadValue, "--tab", tab));
}

// Empty text gives the default length. Otherwise the whole text must be a number within the
// limits: "12x" is refused because parsing stops at the x, and a number too big for int comes back
// as an error.
int parseLength(const std::string& text, const CliMessages& messages, const char* option) {
    if (text.empty()) return PasswordRules::kDefaultLength;
    int length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error != std::errc() || end != text.data() + text.size() ||
        length < PasswordRules::kMinLength || length > PasswordRules::kMaxLength)
        throw CliError::usage(messages.text(Id::BadValue, option, text));
    return length;
}

// Throws at the second option found. The message names the two in the order of the options list,
// not in the order they were typed.
void refuseBoth(const CommandLine& line, const CliMessages& messages,
                const std::vector<const char*>& options) {
    const char* given = nullptr;
    for (const char* option : options) {
        if (!line.has(option)) continue;
        if (given) throw CliError::usage(messages.text(Id::OptionConflict, given, option));
        given = option;
    }
}

// The new password a command line asks for, read or generated; nullopt for none.
std::optional<SecretText> newPassword(const CommandContext& context, const std::string& name,
                                      bool promptByDefault) {
    const CommandLine& line = context.line;
    // --generate is looked at first and --password-stdin next, so a command that prompts by
    // default still asks nothing when either is given.
    if (const auto length = line.value("--generate")) {
        PasswordRules rules;
        rules.length = parseLength(*length, context.messages, "--generate");
        std::string generated = PasswordGenerator::generate(rules);
        SecretText password;
        for (const char c : generated) password.append(c);
        // The plain string is wiped once its characters are in the SecretText; sodium_memzero is
        // used because an ordinary fill of a dying buffer may be optimised away.
        sodium_memzero(generated.data(), generated.size());
        return password;
    }
    if (line.has("--password-stdin")) return context.passwords.account(name, true);
    if (promptByDefault || line.has("--password")) return context.passwords.account(name, false);
    return std::nullopt;
}

// A field size of 0 or less means no limit. The width is measured by fieldwidth::textWidth(), not
// by the number of bytes.
void checkWidth(const Query& query, const FieldName& field, const std::string& value,
                const CliMessages& messages) {
    const int width = query.fieldSize(field.column);
    if (width > 0 && fieldwidth::textWidth(value) > width)
        throw CliError::user(
            messages.text(Id::ValueTooLong, messages.text(field.label), std::to_string(width)));
}

// Writes the fields given on the command line (and the password, when there is one) into
// the query's row being edited or inserted.
void setFields(Query& query, const CommandContext& context, const SecretText* password) {
    for (const FieldName& field : kFields) {
        // The name is left to the callers, which check it for duplicates first, and the password
        // comes in as an argument. A field whose option is absent keeps its value.
        if (field.column == columns::kSoftwareName || field.column == columns::kPassword) continue;
        if (const auto value = context.line.value(field.option)) {
            checkWidth(query, field, *value, context.messages);
            query.field(field.column).setAsString(*value);
        }
    }
    if (password) {
        checkWidth(query, kFields[columns::kPassword], password->str(), context.messages);
        query.field(columns::kPassword).setAsString(password->str());
    }
}

// The order matters: the row is posted before the updates are applied, and a throw from
// applyUpdates() means commitUpdates() is never reached.
void store(Query& query) {
    query.post();
    query.applyUpdates();
    query.commitUpdates();
    query.close();
}

void checkNewName(CliTable& table, const std::string& name, const CliMessages& messages) {
    if (name.empty()) throw CliError::user(messages.text(Id::EmptyName));
    if (table.holds(name)) throw CliError::user(messages.text(Id::DuplicateName, name));
}

}  // namespace

namespace accountcommands {

void list(const CommandContext& context) {
    CliTable table(context.tablePath, context.passwords, CliTable::Use::Read);
    const Query& query =
        tabQuery(table.module(), context.line.value("--tab").value_or("全て"), context.messages);
    const bool json = context.line.has("--json");
    // The text is gathered first and written in one go, so a failure while reading names leaves
    // nothing half printed. Two names a and b give ["a","b"] as JSON, or one name per line without
    // it.
    std::string text = json ? "[" : "";
    bool first = true;
    table.forEachName(query, [&](std::string_view name) {
        if (json) {
            if (!first) text += ',';
            text += jsontext::quoted(name);
        } else {
            text.append(name);
            text += '\n';
        }
        first = false;
    });
    if (json) text += "]\n";
    context.out << text;
}

void show(const CommandContext& context) {
    const std::string& name = context.line.arguments().at(0);
    const auto fieldKey = context.line.value("--field");
    const FieldName* only = nullptr;
    if (fieldKey) {
        // The name is not accepted for --field, as the caller already gave it; it ends in the same
        // error as an unknown key.
        for (const FieldName& field : kFields)
            if (*fieldKey == field.key && field.column != columns::kSoftwareName) only = &field;
        if (!only) throw CliError::usage(context.messages.text(Id::BadValue, "--field", *fieldKey));
        refuseBoth(context.line, context.messages, {"--field", "--json"});
    }
    CliTable table(context.tablePath, context.passwords, CliTable::Use::Read);
    const auto account = table.read(name);
    if (!account) throw CliError::user(context.messages.text(Id::NoSuchAccount, name));
    if (only) {
        // The line end is added only on a terminal, so a script reading the output gets the bare
        // value. A password asked for this way is printed without --reveal.
        context.out << (*account)[only->column] << (context.outIsTerminal ? "\n" : "");
        return;
    }
    const bool reveal = context.line.has("--reveal");
    const std::string hidden = "●●●●●●";
    if (context.line.has("--json")) {
        std::string text = "{";
        for (const FieldName& field : kFields) {
            // JSON leaves the password out instead of masking it, so a script can't mistake the
            // dots for a value.
            if (field.column == columns::kPassword && !reveal) continue;
            // A length of 1 means only the opening brace is there, so the first field gets no
            // comma before it.
            if (text.size() > 1) text += ',';
            text += jsontext::quoted(field.key) + ':' + jsontext::quoted((*account)[field.column]);
        }
        context.out << text << "}\n";
        return;
    }
    for (const FieldName& field : kFields) {
        // The mask has six dots whatever the password, so it doesn't give away the length.
        const bool masked = field.column == columns::kPassword && !reveal;
        context.out << context.messages.text(field.label) << ": "
                    << (masked ? hidden : (*account)[field.column]) << '\n';
    }
}

void add(const CommandContext& context) {
    const std::string& name = context.line.arguments().at(0);
    // --password is not in this list because add asks for the password by default anyway.
    refuseBoth(context.line, context.messages, {"--password-stdin", "--generate"});
    CliTable table(context.tablePath, context.passwords);
    // An empty or taken name is refused before the user is asked for a new password.
    checkNewName(table, name, context.messages);
    const std::optional<SecretText> password = newPassword(context, name, true);
    Query& query = table.openQuery(table.module().All);
    query.append();
    // A value that is too wide throws here or in setFields(), before store(), so the appended row
    // is never posted.
    checkWidth(query, kFields[columns::kSoftwareName], name, context.messages);
    query.field(columns::kSoftwareName).setAsString(name);
    setFields(query, context, password ? &*password : nullptr);
    store(query);
    // The account is already stored at this point; a backup problem goes to err as a warning and
    // doesn't undo it.
    table.reportBackupProblem(context.err, context.messages.text(Id::BackupWarning, ""));
}

void edit(const CommandContext& context) {
    const std::string& name = context.line.arguments().at(0);
    refuseBoth(context.line, context.messages, {"--password-stdin", "--generate", "--password"});
    CliTable table(context.tablePath, context.passwords);
    Query* query = table.find(name);
    if (!query) throw CliError::user(context.messages.text(Id::NoSuchAccount, name));
    const auto rename = context.line.value("--rename");
    // Renaming an account to its present name skips the check, which would find the account itself
    // and call it a duplicate.
    if (rename && *rename != name) checkNewName(table, *rename, context.messages);
    // Without a password option this gives nullopt, and setFields() then leaves the stored
    // password as it is.
    const std::optional<SecretText> password = newPassword(context, name, false);
    query->edit();
    if (rename) {
        checkWidth(*query, kFields[columns::kSoftwareName], *rename, context.messages);
        query->field(columns::kSoftwareName).setAsString(*rename);
    }
    setFields(*query, context, password ? &*password : nullptr);
    // With no field changed the edit is cancelled and store() is not called, so nothing is applied
    // to the table.
    if (!query->modified()) {
        query->cancel();
        return;
    }
    store(*query);
    table.reportBackupProblem(context.err, context.messages.text(Id::BackupWarning, ""));
}

void remove(const CommandContext& context) {
    const std::string& name = context.line.arguments().at(0);
    CliTable table(context.tablePath, context.passwords);
    Query* query = table.find(name);
    if (!query) throw CliError::user(context.messages.text(Id::NoSuchAccount, name));
    // The same steps as store() but without post(), since no row is being edited. The command
    // itself asks no question before it deletes.
    query->deleteRecord();
    query->applyUpdates();
    query->commitUpdates();
    query->close();
    table.reportBackupProblem(context.err, context.messages.text(Id::BackupWarning, ""));
}

}  // namespace accountcommands
