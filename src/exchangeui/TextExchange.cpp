#include "exchangeui/TextExchange.h"

#include <QFileDialog>
#include <QFileInfo>

#include "browse/IndexTabs.h"
#include "exchange/ByteSource.h"
#include "exchange/ExchangeFile.h"
#include "exchange/TableExport.h"
#include "exchange/TableImport.h"
#include "exchangeui/ExchangeQuestions.h"
#include "exchangeui/GridPause.h"
#include "exchangeui/ImportQuestion.h"
#include "exchangeui/ProgressBox.h"
#include "exchangeui/WholeTable.h"
#include "exchangeui/WorkCancelled.h"
#include "store/DbError.h"
#include "store/OpenTable.h"
#include "store/Query.h"
#include "store/TableFileName.h"
#include "unlock/UnlockFlow.h"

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

TextExchange::TextExchange(IndexTabs& tabs, QWidget* owner, QFileDialog* saveDialog,
                           QFileDialog* loadDialog, TableChanged tableChanged)
    : tabs_(tabs),
      owner_(owner),
      saveDialog_(saveDialog),
      loadDialog_(loadDialog),
      tableChanged_(std::move(tableChanged)),
      progressDelayMs_(ProgressBox::kDefaultDelayMs) {}

void TextExchange::exportText() try {
    // The file is written as the rows are read, so it is chosen first.
    const QString path = chooseFile(saveDialog_);
    if (path.isEmpty()) return;
    WholeTable table(tabs_, false);
    Query& all = table.query();
    const QString working = QStringLiteral("テキストに書き出しています...");
    std::optional<tableexport::LossyValue> lossy;
    {
        ProgressBox progress(owner_, working, progressDelayMs_);
        lossy = tableexport::exportFile(all, tableexport::Encoding::ShiftJis, path.toStdString(),
                                        progress.part(0, 100));
    }
    // A value that Shift-JIS would change left the file as it was; the user may have it
    // written as UTF-8 instead.
    if (lossy) {
        if (!exchangequestions::saveAsUtf8(owner_,
                                           QString::fromStdString(tableexport::lossText(*lossy))))
            return;
        ProgressBox progress(owner_, working, progressDelayMs_);
        tableexport::exportFile(all, tableexport::Encoding::Utf8, path.toStdString(),
                                progress.part(0, 100));
    }
    if (table.isShown()) all.last();
} catch (const WorkCancelled&) {
    // Cancelled while the file was written: it is as it was.
}

void TextExchange::importText() try {
    const QString path = chooseFile(loadDialog_);
    if (path.isEmpty()) return;
    ByteSource source = ByteSource::ofFile(path.toStdString());

    WholeTable table(tabs_, true);
    Query& all = table.query();
    // Everything the table would refuse is found before the question and before any
    // change, so a faulty file changes nothing.
    ImportPlan rows;
    {
        ProgressBox progress(owner_, QStringLiteral("テキストを読んでいます..."), progressDelayMs_);
        rows = tableimport::planFile(source, all, progress.part(0, 100));
    }
    const ImportAnswer answer = askImportQuestion(owner_);
    if (answer == ImportAnswer::Cancel) return;
    const QString losses = QString::fromStdString(tableimport::reportText(rows));
    // Replacing the stored accounts by values that were cut is asked about first.
    if (answer == ImportAnswer::Replace && !rows.keepsEverything() &&
        !exchangequestions::replaceDespiteLosses(owner_, losses))
        return;
    if (answer == ImportAnswer::Add) tableimport::checkNotStored(rows, all);

    if (table.isShown()) tabs_.beginCachedEdit();
    {
        ProgressBox progress(owner_, QStringLiteral("テキストから読み込んでいます..."),
                             progressDelayMs_);
        GridPause pause(tabs_.module(), all);
        tableimport::store(all, rows, answer == ImportAnswer::Replace, progress.part(0, 100));
    }
    tabs_.reopenCurrentQuery();
    if (!rows.keepsEverything()) exchangequestions::reportLosses(owner_, losses);
} catch (const WorkCancelled&) {
    // Nothing was stored: the transaction rolled back, or had not begun.
}

void TextExchange::openOtherTable() {
    const QString chosen = chooseFile(loadDialog_);
    if (chosen.isEmpty()) return;
    // Only a name ending in .db stands for a table file where a directory may stand.
    if (!chosen.endsWith(QStringLiteral(".db"), Qt::CaseInsensitive))
        throw DatabaseError(dbtext::format(exchangefile::kCannotOpen, chosen.toStdString()));
    // The default table is shown as such.
    const std::string defaultTable = tablefilename::in(tabs_.tableFolder().toStdString());
    const std::string path = QFileInfo(chosen) == QFileInfo(QString::fromStdString(defaultTable))
                                 ? defaultTable
                                 : chosen.toStdString();
    // Opening is not creating: a name that does not exist is refused.
    if (!QFileInfo::exists(QString::fromStdString(path)))
        throw DatabaseError(dbtext::format(exchangefile::kCannotOpen, path));
    Query* shown = tabs_.currentQuery();
    const OpenTable* previous = tabs_.table();
    // The table shown now is open already: it is only shown again.
    if (previous && previous->isOpen() &&
        QFileInfo(QString::fromStdString(previous->path())) ==
            QFileInfo(QString::fromStdString(path))) {
        shown->close();
        tabs_.show(shown);
        return;
    }
    // The file is unlocked (or refused, with the reason shown) before the shown table is
    // let go.
    const bool wasShown = shown->active();
    auto next = std::make_unique<OpenTable>(path);
    if (UnlockFlow::run(*next, owner_) != UnlockFlow::Outcome::Opened) return;
    // The program locked while it asked: nothing is shown until it is unlocked, and the
    // new table goes.
    if (wasShown && !shown->active()) return;

    shown->close();
    tabs_.setTable(next.get());
    try {
        tabs_.show(shown);
    } catch (...) {
        tabs_.setTable(previous);
        try {
            shown->close();
            tabs_.show(shown);
        } catch (const std::exception&) {
            // The first error is the one to show.
        }
        throw;
    }
    tableChanged_(std::move(next));
}
