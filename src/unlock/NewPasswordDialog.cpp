/*
 * Collects a new password and runs the caller's make step on it through SlowStep. accept() checks
 * the fields, takes the password out of them and starts the work; received() then runs the
 * resulting handover on the window's thread and closes the dialog as accepted or kFailed. reject()
 * abandons the step, so the two ways out never depend on the worker having finished.
 */
#include "unlock/NewPasswordDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "container/SecureBuffer.h"
#include "unlock/DialogFooter.h"
#include "widgets/CloseBoxOnly.h"
#include "widgets/PasswordInputOptions.h"
#include "widgets/SlowStep.h"
#include "widgets/WorkingLine.h"

NewPasswordDialog::NewPasswordDialog(const QString& tablePath, const QString& explanation,
                                     Make make, QWidget* parent)
    : QDialog(parent), make_(std::move(make)), step_(new SlowStep(this)) {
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
    fields = new NewPasswordFields(this);
    layout->addWidget(fields);
    // Aliases to widgets that fields built, so the password options and the working line below can
    // be given them directly.
    passwordBox = fields->passwordBox;
    repeatBox = fields->repeatBox;
    strengthBar = fields->strengthBar;
    strengthLabel = fields->strengthLabel;
    inputOptions = new PasswordInputOptions({passwordBox, repeatBox}, this);
    layout->addWidget(inputOptions);
    const DialogFooter footer = DialogFooter::add(this, layout);
    workingLine = footer.workingLine;
    errorLabel = footer.errorLabel;
    okButton = footer.okButton;
    cancelButton = footer.cancelButton;
    setMinimumWidth(460);
    passwordBox->setFocus();
}

NewPasswordDialog::~NewPasswordDialog() = default;

bool NewPasswordDialog::working() const {
    return step_->running();
}

void NewPasswordDialog::accept() {
    // OK can be triggered again while a key is being made; a second run would find the boxes
    // already emptied by take().
    if (working()) return;
    const QString refused = fields->refusal();
    if (!refused.isEmpty()) {
        errorLabel->setText(refused);
        return;
    }
    // Comes after refusal(), so the user is asked about full-width characters only for a password
    // that is present and matches, and before take(), so declining leaves both boxes filled.
    if (!fields->confirmAsTyped()) return;
    // Shared because std::function needs a copyable closure. The closure holds the buffer, which
    // keeps the string_view given to make valid for the whole call.
    auto password = std::make_shared<SecureBuffer>(fields->take());
    errorLabel->clear();
    workingLine->begin({passwordBox, repeatBox, okButton});
    step_->start(
        [make = make_, password]() -> SlowStep::Handover {
            return make(std::string_view(reinterpret_cast<const char*>(password->data()),
                                         password->size()));
        },
        [this](const SlowStep::Handover& handover) { received(handover); });
}

void NewPasswordDialog::received(const std::function<void()>& handover) {
    workingLine->end();
    try {
        handover();
    } catch (...) {
        // Stored before done(), because done() ends exec() and the caller then reads failure().
        failure_ = std::current_exception();
        done(kFailed);
        return;
    }
    // The base class's accept() closes the dialog; this class's own would check the emptied boxes
    // again.
    QDialog::accept();
}

void NewPasswordDialog::reject() {
    // Given up: the key being made is dropped when it arrives, and nothing is written.
    step_->abandon();
    workingLine->end();
    // Wipes what was typed but never submitted; after OK the boxes are already empty.
    fields->discard();
    QDialog::reject();
}
