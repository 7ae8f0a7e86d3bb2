#include "unlock/NewPasswordDialog.h"

#include <sodium.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "unlock/DialogFooter.h"
#include "unlock/PasswordStrength.h"
#include "widgets/CloseBoxOnly.h"

NewPasswordDialog::NewPasswordDialog(const QString& tablePath, const QString& explanation,
                                     QWidget* parent)
    : QDialog(parent) {
    CloseBoxOnly::apply(this, Qt::Dialog);
    setWindowTitle(QStringLiteral("新しいマスターパスワード"));
    setObjectName(QStringLiteral("NewPasswordDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(explanation, this);
    text->setWordWrap(true);
    layout->addWidget(text);
    pathLabel = new QLabel(tablePath, this);
    pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(pathLabel);
    auto* passwordCaption = new QLabel(QStringLiteral("新しいマスターパスワード(&P):"), this);
    layout->addWidget(passwordCaption);
    passwordBox = new QLineEdit(this);
    passwordBox->setEchoMode(QLineEdit::Password);
    passwordCaption->setBuddy(passwordBox);
    layout->addWidget(passwordBox);
    auto* repeatCaption = new QLabel(QStringLiteral("確認のためにもう一度(&R):"), this);
    layout->addWidget(repeatCaption);
    repeatBox = new QLineEdit(this);
    repeatBox->setEchoMode(QLineEdit::Password);
    repeatCaption->setBuddy(repeatBox);
    layout->addWidget(repeatBox);

    auto* strength = new QHBoxLayout;
    strength->addWidget(new QLabel(QStringLiteral("強さ:"), this));
    strengthBar = new QProgressBar(this);
    strengthBar->setRange(0, 4);
    strengthBar->setTextVisible(false);
    strength->addWidget(strengthBar);
    layout->addLayout(strength);
    strengthLabel = new QLabel(this);
    strengthLabel->setWordWrap(true);
    layout->addWidget(strengthLabel);
    const DialogFooter footer = DialogFooter::add(this, layout);
    errorLabel = footer.errorLabel;
    okButton = footer.okButton;
    cancelButton = footer.cancelButton;
    connect(passwordBox, &QLineEdit::textChanged, this, &NewPasswordDialog::showStrength);
    setMinimumWidth(460);
    showStrength();
    passwordBox->setFocus();
}

NewPasswordDialog::~NewPasswordDialog() {
    sodium_memzero(accepted_.data(), accepted_.size());
}

void NewPasswordDialog::showStrength() {
    const QString text = passwordBox->text();
    const PasswordStrength s = PasswordStrength::of(text);
    strengthBar->setValue(text.isEmpty() ? 0 : s.score);
    if (text.isEmpty())
        strengthLabel->clear();
    else if (s.weak())
        strengthLabel->setText(s.name() + QStringLiteral(": ") + QString::fromUtf8(kWeak));
    else
        strengthLabel->setText(s.name());
}

void NewPasswordDialog::accept() {
    if (passwordBox->text().isEmpty()) {
        errorLabel->setText(QString::fromUtf8(kEmpty));
        passwordBox->setFocus();
        return;
    }
    if (passwordBox->text() != repeatBox->text()) {
        errorLabel->setText(QString::fromUtf8(kMismatch));
        repeatBox->clear();
        repeatBox->setFocus();
        return;
    }
    accepted_ = passwordBox->text().toStdString();
    passwordBox->clear();
    repeatBox->clear();
    QDialog::accept();
}

std::string NewPasswordDialog::takePassword() {
    return std::exchange(accepted_, std::string());
}
