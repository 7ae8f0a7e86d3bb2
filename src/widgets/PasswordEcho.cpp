#include "widgets/PasswordEcho.h"

#include <QLineEdit>

PasswordEcho::PasswordEcho(QList<QLineEdit*> boxes, QObject* parent)
    : QObject(parent), boxes_(std::move(boxes)) {
    apply();
}

void PasswordEcho::setRevealed(bool revealed) {
    revealed_ = revealed;
    apply();
}

void PasswordEcho::setInputMethodUsed(bool used) {
    inputMethodUsed_ = used;
    apply();
}

void PasswordEcho::apply() {
    for (QLineEdit* box : boxes_) {
        box->setEchoMode(revealed_ ? QLineEdit::Normal : QLineEdit::Password);
        Qt::InputMethodHints hints = box->inputMethodHints();
        hints |= Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
        hints.setFlag(Qt::ImhHiddenText, !inputMethodUsed_);
        box->setInputMethodHints(hints);
        // Composition also wants the attribute, which Qt's password mode leaves set;
        // set here so that the choice holds whatever cleared it before.
        if (inputMethodUsed_) box->setAttribute(Qt::WA_InputMethodEnabled, true);
    }
}
