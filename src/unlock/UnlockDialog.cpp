/*
 * Asks for a password and tries it until one works, the attempt throws or the user gives up.
 * accept() takes the password from the box, announces it with passwordGiven and runs the attempt
 * on a worker thread. received() runs the handover on the window's thread, where the attempt's
 * Finish yields a text: an empty one closes the dialog, another is shown and leaves it open for
 * the next try.
 */
#include "unlock/UnlockDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "container/SecureBuffer.h"
#include "unlock/DialogFooter.h"
#include "widgets/CloseBoxOnly.h"
#include "widgets/PasswordCopies.h"
#include "widgets/PasswordInputOptions.h"
#include "widgets/SlowStep.h"
#include "widgets/WorkingLine.h"

UnlockDialog::UnlockDialog(const QString& tablePath, Attempt attempt, QWidget* parent)
    : QDialog(parent), attempt_(std::move(attempt)), step_(new SlowStep(this)) {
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
    inputOptions = new PasswordInputOptions({passwordBox}, this);
    layout->addWidget(inputOptions);
    const DialogFooter footer = DialogFooter::add(this, layout);
    workingLine = footer.workingLine;
    errorLabel = footer.errorLabel;
    okButton = footer.okButton;
    cancelButton = footer.cancelButton;
    setMinimumWidth(420);
    passwordBox->setFocus();
}

UnlockDialog::~UnlockDialog() = default;

bool UnlockDialog::working() const {
    return step_->running();
}

void UnlockDialog::accept() {
    if (working()) return;
    // Empties the box, so a wrong password has to be typed again in full. An empty password is not
    // refused here but tried like any other.
    auto password = std::make_shared<SecureBuffer>(passwordcopies::take(*passwordBox));
    errorLabel->clear();
    emit passwordGiven();
    workingLine->begin({passwordBox, okButton});
    // Written by the handover, on this thread.
    auto shown = std::make_shared<QString>();
    step_->start(
        [attempt = attempt_, password, shown]() -> SlowStep::Handover {
            // Uses copies of the callback and the shared password, so the worker reads no member
            // of the dialog. The view is valid only while the closure holds the buffer.
            Finish finish = attempt(std::string_view(
                reinterpret_cast<const char*>(password->data()), password->size()));
            // Adapts a Finish that returns text to a handover that returns nothing: the text
            // travels through the shared string.
            return [finish, shown] { *shown = finish(); };
        },
        [this, shown](const SlowStep::Handover& handover) { received(handover, *shown); });
}

// shown must stay a reference. It is bound before handover() runs and filled by it; a copy would
// still be empty, and a wrong password would be accepted.
void UnlockDialog::received(const std::function<void()>& handover, const QString& shown) {
    workingLine->end();
    try {
        handover();
    } catch (...) {
        // Kept before done() ends exec(), since the caller fetches it with failure() right after.
        failure_ = std::current_exception();
        done(kFailed);
        return;
    }
    if (shown.isEmpty()) {
        // The base version closes the dialog, whereas this class's accept() would start another
        // attempt.
        QDialog::accept();
    } else {
        errorLabel->setText(shown);
        passwordBox->setFocus();
    }
}

void UnlockDialog::reject() {
    // Given up: the running attempt's result is dropped when it arrives.
    step_->abandon();
    workingLine->end();
    // Wipes a password that was typed but not submitted.
    passwordcopies::discard(*passwordBox);
    QDialog::reject();
}
