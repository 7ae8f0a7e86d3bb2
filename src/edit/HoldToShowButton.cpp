/*
 * Ties a button's pressed and released signals to a password echo, with a timer as the upper limit
 * for one press.
 */
#include "edit/HoldToShowButton.h"

#include <QLineEdit>

#include "widgets/PasswordEcho.h"

HoldToShowButton::HoldToShowButton(QLineEdit* box, QWidget* parent)
    : QToolButton(parent), echo_(new PasswordEcho({box}, this)) {
    // Only the mouse holds it: a key would leave it down with nobody there.
    setFocusPolicy(Qt::NoFocus);
    limit_.setSingleShot(true);
    limit_.setInterval(kLongestShowMs);
    connect(&limit_, &QTimer::timeout, this, &HoldToShowButton::conceal);
    connect(this, &QToolButton::pressed, this, &HoldToShowButton::reveal);
    connect(this, &QToolButton::released, this, &HoldToShowButton::conceal);
}

void HoldToShowButton::reveal() {
    echo_->setRevealed(true);
    limit_.start();
}

void HoldToShowButton::conceal() {
    // After a timeout with the button still down, the later release runs this again, which changes
    // nothing further.
    limit_.stop();
    echo_->setRevealed(false);
}
