#include "unlock/UnlockFlow.h"

#include <sodium.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <chrono>

#include "app/StartupTimes.h"
#include "container/TableFileError.h"
#include "store/DbError.h"
#include "store/TableFile.h"
#include "unlock/NewPasswordDialog.h"
#include "unlock/UnlockDialog.h"
#include "widgets/ErrorDisplay.h"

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

// Asks for a new password and hands it to make; nullptr when the user cancels.
std::shared_ptr<TableFile> withNewPassword(
    const QString& path, const QString& explanation, QWidget* parent,
    const std::function<std::shared_ptr<TableFile>(const std::string&)>& make) {
    NewPasswordDialog dialog(path, explanation, parent);
    if (dialog.exec() != QDialog::Accepted) return nullptr;
    std::string password = dialog.takePassword();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        auto file = make(password);
        QApplication::restoreOverrideCursor();
        sodium_memzero(password.data(), password.size());
        return file;
    } catch (...) {
        QApplication::restoreOverrideCursor();
        sodium_memzero(password.data(), password.size());
        throw;
    }
}

std::shared_ptr<TableFile> askPassword(const QString& path, QWidget* parent, bool& cancelled) {
    const std::string file = path.toStdString();
    std::shared_ptr<TableFile> opened;
    StartupTimes& times = StartupTimes::program();
    UnlockDialog dialog(
        path,
        [&](const std::string& password) {
            times.mark(StartupTimes::Mark::PasswordGiven);
            try {
                opened = TableFile::unlock(file, password);
                times.mark(StartupTimes::Mark::TableOpen);
                times.setKeyDerivation(
                    std::chrono::duration<double, std::milli>(opened->keyDerivationTime()).count());
                return QString();
            } catch (const WrongPassword&) {
                return QString::fromUtf8(dbtext::kWrongPassword);
            }
        },
        parent);
    times.markFirstPaint(&dialog, StartupTimes::Mark::DialogShown);
    const int result = dialog.exec();
    if (result == UnlockDialog::kFailed) throw DatabaseError(dialog.failure().toStdString());
    cancelled = result != QDialog::Accepted;
    return opened;
}

}  // namespace

UnlockFlow::Result UnlockFlow::run(const QString& tablePath, QWidget* parent,
                                   const KdfParams& params) {
    Result result;
    const std::string path = tablePath.toStdString();
    try {
        result.lock = TableLock::take(tablePath);
        bool cancelled = false;
        switch (TableFile::probe(path)) {
            case TableFile::Kind::Missing:
                result.file = withNewPassword(
                    tablePath, QString::fromUtf8(kFirstRun), parent, [&](const std::string& pw) {
                        return TableFile::createEncrypted(path, pw, params);
                    });
                cancelled = !result.file;
                break;
            case TableFile::Kind::Plain:
                if (askToConvert(tablePath, parent))
                    result.file =
                        withNewPassword(tablePath, QString::fromUtf8(kConvertPassword), parent,
                                        [&](const std::string& pw) {
                                            return TableFile::convertPlain(path, pw, params);
                                        });
                cancelled = !result.file;
                break;
            case TableFile::Kind::Encrypted:
                result.file = askPassword(tablePath, parent, cancelled);
                break;
            case TableFile::Kind::Other:
                throw NotATableFile(path);
        }
        if (cancelled) {
            result.lock.reset();
            result.outcome = Outcome::Cancelled;
            return result;
        }
    } catch (const std::exception& e) {
        result.file.reset();
        result.lock.reset();
        errordisplay::show(parent, e);
        result.outcome = Outcome::Failed;
        return result;
    }
    if (result.file->readOnly()) errordisplay::warn(parent, withPath(kReadOnly, tablePath));
    result.outcome = Outcome::Opened;
    return result;
}
