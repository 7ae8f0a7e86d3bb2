#include "unlock/NewPasswordFields.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include "unlock/PasswordStrength.h"
#include "widgets/PasswordCopies.h"

NewPasswordFields::NewPasswordFields(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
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
    connect(passwordBox, &QLineEdit::textChanged, this, &NewPasswordFields::showStrength);
    showStrength();
}

void NewPasswordFields::showStrength() {
    // Shares the box's characters, which take() wipes when the password is taken.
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

QString NewPasswordFields::refusal() {
    if (passwordBox->text().isEmpty()) {
        passwordBox->setFocus();
        return QString::fromUtf8(kEmpty);
    }
    if (passwordBox->text() != repeatBox->text()) {
        passwordcopies::discard(*repeatBox);
        repeatBox->setFocus();
        return QString::fromUtf8(kMismatch);
    }
    return {};
}

SecureBuffer NewPasswordFields::take() {
    // Taking the first box empties it, which shows the empty strength.
    SecureBuffer password = passwordcopies::take(*passwordBox);
    passwordcopies::discard(*repeatBox);
    return password;
}

void NewPasswordFields::discard() {
    passwordcopies::discard(*passwordBox);
    passwordcopies::discard(*repeatBox);
}
