// The ﾌｧｲﾙ menu: export to text, import from text, and opening another table file.
#include <QFileDialog>
#include <QFileInfo>

#include "app/MainForm.h"
#include "exchange/ByteSource.h"
#include "exchange/ExchangeFile.h"
#include "exchangeui/ImportQuestion.h"
#include "exchangeui/ProgressBox.h"
#include "exchange/TableExport.h"
#include "exchange/TableImport.h"
#include "exchangeui/WholeTable.h"
#include "store/DbError.h"
#include "store/Module.h"
#include "store/SqlText.h"
#include "store/TQuery.h"
#include "store/TableFile.h"

namespace {

// Shows a file dialog, offering the file last chosen in it first; "" when cancelled.
QString chooseFile(QFileDialog* dialog) {
    const QString last = dialog->property("lastChoice").toString();
    if (!last.isEmpty()) dialog->selectFile(last);
    if (dialog->exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return {};
    dialog->setProperty("lastChoice", chosen.first());
    return chosen.first();
}

}  // namespace

void TMainForm::N3Click() {
    std::string bytes;
    {
        WholeTable table(*this, false);
        ProgressBox progress(this, QStringLiteral("テキストに書き出しています..."));
        bytes = tableexport::exportText(table.query(), tableexport::Encoding::ShiftJis,
                                        progress.part(0, 100));
        if (table.isShown()) table.query().Last();
    }
    const QString path = chooseFile(Save);
    if (path.isEmpty()) return;
    exchangefile::writeReplacing(path.toStdString(), bytes);
}

void TMainForm::N2Click() {
    const QString path = chooseFile(Load);
    if (path.isEmpty()) return;
    ByteSource source = ByteSource::ofFile(path.toStdString());

    WholeTable table(*this, true);
    TQuery& all = table.query();
    // Everything the table would refuse is found before the question and before any
    // change, so a faulty file changes nothing.
    ImportPlan rows;
    {
        ProgressBox progress(this, QStringLiteral("テキストを読んでいます..."));
        rows = tableimport::planFile(source, all, progress.part(0, 100));
    }
    const ImportAnswer answer = askImportQuestion(this);
    if (answer == ImportAnswer::Cancel) return;
    if (answer == ImportAnswer::Add) tableimport::checkNotStored(rows, all);

    if (table.isShown()) BeginCachedEdit();
    {
        ProgressBox progress(this, QStringLiteral("テキストから読み込んでいます..."));
        GridPause pause(all);
        tableimport::store(all, rows, answer == ImportAnswer::Replace, progress.part(0, 100));
    }
    ReopenCurrentQuery();
}

void TMainForm::P1Click() {
    const QString chosen = chooseFile(Load);
    if (chosen.isEmpty()) return;
    // Only a name ending in .db stands for a table file where a directory may stand.
    if (!chosen.endsWith(QStringLiteral(".db"), Qt::CaseInsensitive))
        throw EDatabaseError(dbtext::format(exchangefile::kCannotOpen, chosen.toStdString()));
    // The one beside the program is shown as the default table.
    const bool isDefault = QFileInfo(chosen) == QFileInfo(AppDir + QStringLiteral("Passwd.db"));
    const QString path = isDefault ? AppDir : chosen;
    // A file that is no table file fails here, before the shown table is let go.
    TableFile::open(sqltext::tableFilePath(path.toStdString()));

    TQuery* shown = CurrentQuery();
    const QString previous = DatabasePath;
    shown->Close();
    DatabasePath = path;
    try {
        ShowQuery(shown);
    } catch (...) {
        DatabasePath = previous;
        try {
            shown->Close();
            ShowQuery(shown);
        } catch (const std::exception&) {
            // The first error is the one to show.
        }
        throw;
    }
    updateWindowTitle();
}
