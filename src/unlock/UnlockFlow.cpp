#include "unlock/UnlockFlow.h"

#include <sodium.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScopeGuard>
#include <chrono>

#include "container/TableFileError.h"
#include "store/DbError.h"
#include "store/OpenTable.h"
#include "store/TableFile.h"
#include "unlock/NewPasswordDialog.h"
#include "unlock/UnlockDialog.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/StartupTimes.h"

namespace {

using Outcome = UnlockFlow::Outcome;

QString withPath(const char* pattern, const QString& path) {
    return QString::fromStdString(dbtext::format(pattern, path.toStdString()));
}

bool askToConvert(const QString& path, QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("テーブルファイルの暗号化"),
                    withPath(UnlockFlow::kConvertQuestion, path),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("ConvertQuestion"));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
    box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Asks for a new password and hands it to make; false when the user cancels.
bool withNewPassword(const QString& path, const QString& explanation, QWidget* parent,
                     const std::function<void(const std::string&)>& make) {
    NewPasswordDialog dialog(path, explanation, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    std::string password = dialog.takePassword();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto done = qScopeGuard([&] {
        QApplication::restoreOverrideCursor();
        sodium_memzero(password.data(), password.size());
    });
    make(password);
    return true;
}

// Asks for the master password until the table opens; false when the user cancels.
bool askPassword(OpenTable& table, QWidget* parent) {
    StartupTimes& times = StartupTimes::program();
    UnlockDialog dialog(
        QString::fromStdString(table.path()),
        [&](const std::string& password) {
            times.mark(StartupTimes::Mark::PasswordGiven);
            try {
                table.unlock(password);
                times.mark(StartupTimes::Mark::TableOpen);
                times.setKeyDerivation(
                    std::chrono::duration<double, std::milli>(table.table()->keyDerivationTime())
                        .count());
                return QString();
            } catch (const WrongPassword&) {
                return QString::fromUtf8(dbtext::kWrongPassword);
            }
        },
        parent);
    times.markFirstPaint(&dialog, StartupTimes::Mark::DialogShown);
    const int result = dialog.exec();
    if (result == UnlockDialog::kFailed) throw DatabaseError(dialog.failure().toStdString());
    return result == QDialog::Accepted;
}

}  // namespace

UnlockFlow::Outcome UnlockFlow::run(OpenTable& table, QWidget* parent, const KdfParams& params) {
    const QString path = QString::fromStdString(table.path());
    bool opened = false;
    try {
        table.claim();
        switch (table.probe()) {
            case TableFile::Kind::Missing:
                opened = withNewPassword(path, QString::fromUtf8(kFirstRun), parent,
                                         [&](const std::string& pw) { table.create(pw, params); });
                break;
            case TableFile::Kind::Plain:
                opened =
                    askToConvert(path, parent) &&
                    withNewPassword(path, QString::fromUtf8(kConvertPassword), parent,
                                    [&](const std::string& pw) { table.convertPlain(pw, params); });
                break;
            case TableFile::Kind::Encrypted:
                opened = askPassword(table, parent);
                break;
            case TableFile::Kind::Other:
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
    if (table.table()->readOnly()) errordisplay::warn(parent, withPath(kReadOnly, path));
    return Outcome::Opened;
}
