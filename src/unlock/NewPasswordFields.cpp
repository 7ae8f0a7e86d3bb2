/*
 * Builds the two password boxes with their full-width warning and strength display, and guards how
 * the password leaves them. Each change of the first box runs showStrength(), which rates the text
 * and updates the bar and label. On OK the owner calls refusal(), then confirmAsTyped(), then
 * take(), since take() itself compares nothing. discard() is the way out when the password is not
 * wanted.
 */
#include "unlock/NewPasswordFields.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "unlock/PasswordStrength.h"
#include "widgets/FullWidthWarning.h"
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
    // Both boxes are converted together, so that they still match afterwards.
    fullWidthWarning = new FullWidthWarning({passwordBox, repeatBox}, this);
    // The warning needs both boxes to exist, so it is made last and inserted afterwards. With the
    // caption at index 0 and the box at 1, it goes in at 2 and pushes the second caption down to
    // 3.
    layout->insertWidget(layout->indexOf(passwordBox) + 1, fullWidthWarning);

    auto* strength = new QHBoxLayout;
    strength->addWidget(new QLabel(QStringLiteral("強さ:"), this));
    strengthBar = new QProgressBar(this);
    // The five values of PasswordStrength::score.
    strengthBar->setRange(0, 4);
    strengthBar->setTextVisible(false);
    strength->addWidget(strengthBar);
    layout->addLayout(strength);
    strengthLabel = new QLabel(this);
    strengthLabel->setWordWrap(true);
    layout->addWidget(strengthLabel);
    connect(passwordBox, &QLineEdit::textChanged, this, &NewPasswordFields::showStrength);
    // No textChanged has fired yet, so the empty state is set by hand.
    showStrength();
}

void NewPasswordFields::showStrength() {
    // Shares the box's characters, which take() wipes when the password is taken.
    const QString text = passwordBox->text();
    const PasswordStrength s = PasswordStrength::of(text);
    strengthBar->setValue(text.isEmpty() ? 0 : s.score);
    if (text.isEmpty())
        strengthLabel->clear();
    else
        strengthLabel->setText(strengthText(s));
}

QString NewPasswordFields::strengthText(const PasswordStrength& strength) const {
    // Scores 0 to 2 carry the advice after the name, while 3 and 4 show the name alone.
    if (!strength.weak()) return strength.name();
    return strength.name() + QStringLiteral(": ") + QString::fromUtf8(kWeak);
}

// The dialog does not grow as the warning comes and goes: the label keeps room for the
// longest text at the width it is given.
void NewPasswordFields::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A default PasswordStrength has score 0, which is weak and has the longest name of the weak
    // ones, so name plus advice is the longest text the label can show.
    const QString longest = strengthText(PasswordStrength{});
    // The layout has no side margins, so the label is as wide as this widget. The height is left
    // unbounded for the wrapped text to be measured in full.
    const QRect room(0, 0, event->size().width(), QWIDGETSIZE_MAX);
    const int height =
        strengthLabel->fontMetrics().boundingRect(room, Qt::TextWordWrap, longest).height();
    // Setting the height can cause another layout pass and resize; an unchanged value is skipped
    // so that this settles.
    if (strengthLabel->minimumHeight() != height) strengthLabel->setMinimumHeight(height);
}

QString NewPasswordFields::refusal() {
    // Checked before the comparison, because two empty boxes are equal and would otherwise pass.
    if (passwordBox->text().isEmpty()) {
        passwordBox->setFocus();
        return QString::fromUtf8(kEmpty);
    }
    if (passwordBox->text() != repeatBox->text()) {
        // Only the repetition is emptied. With "abc" and "abd", the first box keeps "abc" and the
        // user retypes the second.
        passwordcopies::discard(*repeatBox);
        repeatBox->setFocus();
        return QString::fromUtf8(kMismatch);
    }
    return {};
}

bool NewPasswordFields::confirmAsTyped() {
    return fullWidthWarning->confirmAsTyped();
}

SecureBuffer NewPasswordFields::take() {
    // Taking the first box empties it, which shows the empty strength.
    SecureBuffer password = passwordcopies::take(*passwordBox);
    // The repetition is a second copy of the same password, so it is wiped too.
    passwordcopies::discard(*repeatBox);
    return password;
}

void NewPasswordFields::discard() {
    passwordcopies::discard(*passwordBox);
    passwordcopies::discard(*repeatBox);
}
