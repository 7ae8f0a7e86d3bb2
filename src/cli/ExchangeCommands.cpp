#include "cli/ExchangeCommands.h"

#include <cstdio>
#include <ostream>

#include "cli/CliError.h"
#include "cli/CliMessages.h"
#include "cli/CliTable.h"
#include "cli/CommandContext.h"
#include "cli/CommandLine.h"
#include "exchange/ByteSource.h"
#include "exchange/ExchangeFile.h"
#include "exchange/TableExport.h"
#include "exchange/TableImport.h"
#include "store/Query.h"

namespace {

using Id = CliMessages::Id;

// The value Shift-JIS would change, in the user's language.
std::string lossyText(const tableexport::LossyValue& lossy, const CliMessages& messages) {
    if (messages.language() == CliMessages::Language::Japanese) return tableexport::lossText(lossy);
    char codePoint[16];
    std::snprintf(codePoint, sizeof codePoint, "U+%04X", static_cast<unsigned>(lossy.codePoint));
    return "the " + lossy.fieldName + " of \"" + lossy.account +
           "\" holds a character Shift-JIS cannot keep, \"" + lossy.character + "\" (" + codePoint +
           ")";
}

}  // namespace

namespace exchangecommands {

void exportFile(const CommandContext& context) {
    const std::string& path = context.line.arguments().at(0);
    CliTable table(context.tablePath, context.passwords, CliTable::Use::Read);
    Query& all = table.openQuery(table.module().All);
    const auto encoding =
        context.line.has("--utf8") ? tableexport::Encoding::Utf8 : tableexport::Encoding::ShiftJis;
    // Nothing is changed on the way: a value Shift-JIS would change stops the export (the
    // file stays as it was), as the window's question does, and --utf8 is the answer.
    if (const auto lossy = tableexport::exportFile(all, encoding, path))
        throw CliError::user(
            context.messages.text(Id::ExportLossy, lossyText(*lossy, context.messages)));
}

void importFile(const CommandContext& context) {
    const std::string& path = context.line.arguments().at(0);
    const bool replace = context.line.has("--replace");
    if (replace && context.line.has("--add"))
        throw CliError::usage(context.messages.text(Id::OptionConflict, "--replace", "--add"));
    if (!replace && !context.line.has("--add"))
        throw CliError::usage(context.messages.text(Id::ImportNeedsMode));
    ByteSource source = ByteSource::ofFile(path);
    CliTable table(context.tablePath, context.passwords);
    Query& all = table.openQuery(table.module().All);
    // Everything the table would refuse is found before any change.
    const ImportPlan plan = tableimport::planFile(source, all);
    if (!replace) tableimport::checkNotStored(plan, all);
    // As the window asks first, replacing every account by values that were cut needs a
    // word of its own; adding them goes ahead and reports them, as the window does.
    if (replace && !plan.keepsEverything() && !context.line.has("--accept-losses"))
        throw CliError::user(context.messages.text(
            Id::ReplaceLosses, std::to_string(plan.cutCount() + plan.nulCount())));
    tableimport::store(all, plan, replace);
    all.close();
    if (!plan.keepsEverything())
        context.err << context.messages.text(Id::ImportLosses) << '\n'
                    << tableimport::reportText(plan) << '\n';
    table.reportBackupProblem(context.err, context.messages.text(Id::BackupWarning, ""));
}

}  // namespace exchangecommands
