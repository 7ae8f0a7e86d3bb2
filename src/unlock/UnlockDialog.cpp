#include "unlock/UnlockDialog.h"

#include <sodium.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "unlock/DialogFooter.h"
#include "widgets/CloseBoxOnly.h"

UnlockDialog::UnlockDialog(const QString& tablePath, Attempt attempt, QWidget* parent)
    : QDialog(parent), attempt_(std::move(attempt)) {
    CloseBoxOnly::apply(this, Qt::Dialog);
    setWindowTitle(QStringLiteral("マスターパスワード"));
    setObjectName(QStringLiteral("UnlockDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("テーブルファイル:"), this));
    pathLabel = new QLabel(tablePath, this);
    pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(pathLabel);
    auto* passwordCaption = new QLabel(QStringLiteral("マスターパスワード(&P):"), this);
    layout->addWidget(passwordCaption);
    passwordBox = new QLineEdit(this);
    passwordBox->setEchoMode(QLineEdit::Password);
    passwordCaption->setBuddy(passwordBox);
    layout->addWidget(passwordBox);
    const DialogFooter footer = DialogFooter::add(this, layout);
    errorLabel = footer.errorLabel;
    okButton = footer.okButton;
    cancelButton = footer.cancelButton;
    setMinimumWidth(420);
    passwordBox->setFocus();
}

void UnlockDialog::accept() {
    std::string password = passwordBox->text().toStdString();
    passwordBox->clear();
    QString error;
    bool failed = false;
    // The key derivation takes a moment on purpose.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        error = attempt_(password);
    } catch (const std::exception& e) {
        failure_ = QString::fromStdString(e.what());
        failed = true;
    }
    QApplication::restoreOverrideCursor();
    sodium_memzero(password.data(), password.size());
    if (failed) {
        done(kFailed);
    } else if (error.isEmpty()) {
        QDialog::accept();
    } else {
        errorLabel->setText(error);
        passwordBox->setFocus();
    }
}
