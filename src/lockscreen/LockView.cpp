/*
 * Builds the lock view once, hidden, and switches it between asking for a password and trying one.
 * The button or Return emits unlockRequested; the receiver takes the password, calls
 * showWorking(), and on failure showError(), which asks again. Whether a try is running is kept in
 * the working line alone, and the key handling reads it from there. The view checks no password
 * itself.
 */
#include "lockscreen/LockView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/PasswordCopies.h"
#include "widgets/PasswordInputOptions.h"
#include "widgets/WorkingLine.h"

LockView::LockView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LockView"));
    // Opaque, so that nothing of the list shows through.
    setAutoFillBackground(true);

    auto* title = new QLabel(QStringLiteral("パスワード管理はロックされています。"), this);
    // Scaled from the inherited font, so it follows the user's setting: 10 points become 13.
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    title->setFont(big);
    auto* hint = new QLabel(
        QStringLiteral("マスターパスワードを入力して、ロックを解除してください。"), this);
    auto* fileCaption = new QLabel(QStringLiteral("テーブルファイル:"), this);
    pathLabel = new QLabel(this);
    pathLabel->setObjectName(QStringLiteral("LockPath"));
    pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pathLabel->setWordWrap(true);
    auto* passwordCaption = new QLabel(QStringLiteral("マスターパスワード(&P):"), this);
    passwordBox = new QLineEdit(this);
    passwordBox->setObjectName(QStringLiteral("LockPassword"));
    passwordBox->setEchoMode(QLineEdit::Password);
    passwordCaption->setBuddy(passwordBox);
    inputOptions = new PasswordInputOptions({passwordBox}, this);
    errorLabel = new QLabel(this);
    errorLabel->setObjectName(QStringLiteral("LockError"));
    errorLabel->setStyleSheet(QStringLiteral("color: #c00000"));
    unlockButton = new QPushButton(QStringLiteral("ロック解除"), this);
    unlockButton->setObjectName(QStringLiteral("UnlockButton"));
    workingLine = new WorkingLine(this);
    cancelButton = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    cancelButton->setObjectName(QStringLiteral("UnlockCancel"));
    // Shares the row with the unlock button; showWorking() and showAsking() keep just one of the
    // two visible.
    cancelButton->hide();

    auto* box = new QVBoxLayout;
    box->addWidget(title);
    box->addWidget(hint);
    box->addSpacing(12);
    box->addWidget(fileCaption);
    box->addWidget(pathLabel);
    box->addSpacing(12);
    box->addWidget(passwordCaption);
    auto* row = new QHBoxLayout;
    row->addWidget(passwordBox, 1);
    row->addWidget(unlockButton);
    row->addWidget(cancelButton);
    box->addLayout(row);
    box->addWidget(inputOptions);
    box->addWidget(workingLine);
    box->addWidget(errorLabel);

    // The controls keep a readable width in the middle of the window.
    auto* centre = new QHBoxLayout;
    // Stretches 1, 4 and 1 give the controls about two thirds of the width: some 600 of 900
    // pixels.
    centre->addStretch(1);
    centre->addLayout(box, 4);
    centre->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    // One part of the spare height above and two below put the controls a little over the middle.
    outer->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(2);

    connect(unlockButton, &QPushButton::clicked, this, &LockView::unlockRequested);
    connect(cancelButton, &QPushButton::clicked, this, &LockView::cancelRequested);
    hide();
}

// Resets whatever the previous lock left behind, so the same view serves each lock. The size is
// taken from the parent here, at each showing, and raise() puts the view above its siblings.
void LockView::showFor(const QString& path) {
    showAsking();
    pathLabel->setText(path);
    errorLabel->clear();
    passwordBox->setText(QString());
    // A password shown before the last unlock is not shown on the next lock screen.
    inputOptions->conceal();
    if (QWidget* area = parentWidget()) setGeometry(area->rect());
    raise();
    show();
    passwordBox->setFocus();
}

// Empties the box, so a second call without new typing gets an empty password; call it once for
// each try.
SecureBuffer LockView::takePassword() {
    return passwordcopies::take(*passwordBox);
}

void LockView::showWorking() {
    errorLabel->clear();
    // The working line is handed the widgets to switch off for the try; showAsking() ends that.
    workingLine->begin({passwordBox, unlockButton});
    unlockButton->hide();
    cancelButton->show();
    // The box that had the focus is off now, so the focus moves to the one control still of use.
    cancelButton->setFocus();
}

// Also runs when no try is under way, from showFor() and showError(), so ending the working line
// must be harmless without a begin().
void LockView::showAsking() {
    workingLine->end();
    cancelButton->hide();
    unlockButton->show();
}

bool LockView::working() const {
    return workingLine->working();
}

void LockView::showError(const QString& text) {
    // Comes before setFocus(), since a box that is still off cannot take the focus.
    showAsking();
    errorLabel->setText(text);
    passwordBox->setFocus();
}

// QLineEdit passes Return on to its parent after handling it, so typing Return in the password box
// arrives here.
void LockView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // During a try Return is swallowed: accepted below, but without a second request.
        if (!working()) emit unlockRequested();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && working()) {
        emit cancelRequested();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
