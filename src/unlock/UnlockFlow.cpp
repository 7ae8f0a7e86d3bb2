/*
 * Opens a table by claiming it, probing what kind of file is there and running the matching
 * dialog. The dialogs derive keys or unlock the file on a worker thread, and their Finish closures
 * create, convert or adopt the table on the window's thread. An exception in either place ends the
 * dialog, is rethrown after exec() and reaches the handler in run(), which shows it. After a
 * successful claim, every outcome except Opened releases the table again.
 */
#include "unlock/UnlockFlow.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <chrono>
#include <exception>
#include <memory>

#include "container/ContainerKey.h"
#include "container/TableFileError.h"
#include "store/DbError.h"
#include "store/InUseFile.h"
#include "store/OpenTable.h"
#include "store/TableFile.h"
#include "unlock/NewPasswordDialog.h"
#include "unlock/UnlockDialog.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/StartupTimes.h"
#include "widgets/YesNoQuestion.h"

namespace {

using Outcome = UnlockFlow::Outcome;

QString withPath(const char* pattern, const QString& path) {
    return QString::fromStdString(dbtext::format(pattern, path.toStdString()));
}

bool askToConvert(const QString& path, QWidget* parent) {
    return yesnoquestion::ask(
        parent,
        {QStringLiteral("テーブルファイルの暗号化"), withPath(UnlockFlow::kConvertQuestion, path),
         QMessageBox::Question, true, QStringLiteral("ConvertQuestion")});
}

// Asks for a new password; its key is derived on a worker thread and handed to make on
// this one. False when the user cancels.
bool withNewPassword(const QString& path, const QString& explanation, QWidget* parent,
                     const KdfParams& params, const std::function<void(ContainerKey)>& make) {
    // make is captured by reference, which holds because it is called only from the Finish, while
    // exec() is still running in this function. The worker uses its own copy of params.
    NewPasswordDialog dialog(
        path, explanation,
        [params, &make](std::string_view password) -> NewPasswordDialog::Finish {
            auto key = std::make_shared<ContainerKey>(ContainerKey::fresh(password, params));
            // The key is moved out to make, so this Finish is good for one call.
            return [key, &make] { make(std::move(*key)); };
        },
        parent);
    const int result = dialog.exec();
    // Brings a failure of the derivation or of make, such as a table that could not be created, to
    // the caller as if it had been thrown here.
    if (result == NewPasswordDialog::kFailed) std::rethrow_exception(dialog.failure());
    return result == QDialog::Accepted;
}

// Asks for the master password until the table opens; false when the user cancels.
bool askPassword(OpenTable& table, QWidget* parent) {
    StartupTimes& times = StartupTimes::program();
    UnlockDialog dialog(
        QString::fromStdString(table.path()),
        // On the worker thread: the table is built there and adopted here.
        [path = table.path(), &table, &times](std::string_view password) -> UnlockDialog::Finish {
            std::shared_ptr<TableFile> file;
            try {
                file = TableFile::unlock(path, password);
            } catch (const WrongPassword&) {
                // A wrong password becomes a text instead of an exception, so the dialog stays
                // open and asks again. Other exceptions from unlock() pass through and end it.
                return [] { return QString::fromUtf8(dbtext::kWrongPassword); };
            }
            return [file, &table, &times] {
                // Adopted before the time is marked, so TableOpen is recorded only once the table
                // is in place.
                table.adopt(file);
                times.mark(StartupTimes::Mark::TableOpen);
                times.setKeyDerivation(
                    std::chrono::duration<double, std::milli>(file->keyDerivationTime()).count());
                return QString();
            };
        },
        parent);
    // Emitted at every OK, so tries with a wrong password are marked as well.
    QObject::connect(&dialog, &UnlockDialog::passwordGiven,
                     [&times] { times.mark(StartupTimes::Mark::PasswordGiven); });
    // Set up before exec(), which does not return until the dialog has closed.
    times.markFirstPaint(&dialog, StartupTimes::Mark::DialogShown);
    const int result = dialog.exec();
    if (result == UnlockDialog::kFailed) std::rethrow_exception(dialog.failure());
    return result == QDialog::Accepted;
}

}  // namespace

UnlockFlow::Outcome UnlockFlow::run(OpenTable& table, QWidget* parent, const KdfParams& params) {
    const QString path = QString::fromStdString(table.path());
    bool opened = false;
    try {
        // Claimed before the file is probed, so that the kind found is acted on only while this
        // program holds the claim.
        table.claim();
    } catch (const TableInUse& e) {
        // Another program has the table: this one must not go on beside it.
        errordisplay::show(parent, e);
        return Outcome::InUse;
    } catch (const std::exception& e) {
        // Unlike the in-use case above, the claim may have been partly made, so it is given up,
        // and before the message is shown.
        table.release();
        errordisplay::show(parent, e);
        return Outcome::Failed;
    }
    try {
        switch (table.probe()) {
            case TableFile::Kind::Missing:
                opened = withNewPassword(path, QString::fromUtf8(kFirstRun), parent, params,
                                         [&](ContainerKey key) { table.create(std::move(key)); });
                break;
            case TableFile::Kind::Plain:
                opened =
                    askToConvert(path, parent) &&
                    withNewPassword(path, QString::fromUtf8(kConvertPassword), parent, params,
                                    [&](ContainerKey key) { table.convertPlain(std::move(key)); });
                break;
            case TableFile::Kind::Encrypted:
                opened = askPassword(table, parent);
                break;
            case TableFile::Kind::Other:
                // Caught just below, so it ends like other failures: released, shown and returned
                // as Failed.
                throw NotATableFile(table.path());
        }
    } catch (const std::exception& e) {
        table.release();
        errordisplay::show(parent, e);
        return Outcome::Failed;
    }
    if (!opened) {
        table.release();
        return Outcome::Cancelled;
    }
    // Asked only once a table is open; being read-only is a warning and the outcome stays Opened.
    if (table.table()->readOnly()) errordisplay::warn(parent, withPath(kReadOnly, path));
    return Outcome::Opened;
}
