#include "unlock/ChangeMasterPasswordDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "container/SecureBuffer.h"
#include "unlock/DialogFooter.h"
#include "unlock/NewPasswordFields.h"
#include "widgets/CloseBoxOnly.h"
#include "widgets/PasswordCopies.h"
#include "widgets/PasswordInputOptions.h"
#include "widgets/SlowStep.h"
#include "widgets/WorkingLine.h"

namespace {

std::string_view viewOf(const SecureBuffer& buffer) {
    return {reinterpret_cast<const char*>(buffer.data()), buffer.size()};
}

}  // namespace

ChangeMasterPasswordDialog::ChangeMasterPasswordDialog(const QString& tablePath, Derive derive,
                                                       QWidget* parent)
    : QDialog(parent), derive_(std::move(derive)), step_(new SlowStep(this)) {
    CloseBoxOnly::apply(this, Qt::Dialog);
    setWindowTitle(QStringLiteral("マスターパスワードの変更"));
    setObjectName(QStringLiteral("ChangeMasterPasswordDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("テーブルファイル:"), this));
    pathLabel = new QLabel(tablePath, this);
    pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(pathLabel);
    auto* currentCaption = new QLabel(QStringLiteral("現在のマスターパスワード(&C):"), this);
    layout->addWidget(currentCaption);
    currentBox = new QLineEdit(this);
    currentBox->setEchoMode(QLineEdit::Password);
    currentCaption->setBuddy(currentBox);
    layout->addWidget(currentBox);
    fields = new NewPasswordFields(this);
    layout->addWidget(fields);
    passwordBox = fields->passwordBox;
    repeatBox = fields->repeatBox;
    strengthBar = fields->strengthBar;
    strengthLabel = fields->strengthLabel;
    inputOptions = new PasswordInputOptions({currentBox, passwordBox, repeatBox}, this);
    layout->addWidget(inputOptions);
    const DialogFooter footer = DialogFooter::add(this, layout);
    workingLine = footer.workingLine;
    errorLabel = footer.errorLabel;
    okButton = footer.okButton;
    cancelButton = footer.cancelButton;
    setMinimumWidth(460);
    currentBox->setFocus();
}

ChangeMasterPasswordDialog::~ChangeMasterPasswordDialog() = default;

bool ChangeMasterPasswordDialog::working() const {
    return step_->running();
}

void ChangeMasterPasswordDialog::accept() {
    if (working()) return;
    const QString refused = fields->refusal();
    if (!refused.isEmpty()) {
        errorLabel->setText(refused);
        return;
    }
    if (!fields->confirmAsTyped()) return;
    auto current = std::make_shared<SecureBuffer>(passwordcopies::take(*currentBox));
    auto fresh = std::make_shared<SecureBuffer>(fields->take());
    errorLabel->clear();
    workingLine->begin({currentBox, passwordBox, repeatBox, okButton});
    // Written by the handover, on this thread.
    auto shown = std::make_shared<QString>();
    step_->start(
        [derive = derive_, current, fresh, shown]() -> SlowStep::Handover {
            Finish finish = derive(viewOf(*current), viewOf(*fresh));
            return [finish, shown] { *shown = finish(); };
        },
        [this, shown](const SlowStep::Handover& handover) { received(handover, *shown); });
}

void ChangeMasterPasswordDialog::received(const std::function<void()>& handover,
                                          const QString& shown) {
    workingLine->end();
    try {
        handover();
    } catch (...) {
        failure_ = std::current_exception();
        done(kFailed);
        return;
    }
    if (shown.isEmpty()) {
        QDialog::accept();
    } else {
        // The boxes were emptied when the passwords were taken: all three are typed again.
        errorLabel->setText(shown);
        currentBox->setFocus();
    }
}

void ChangeMasterPasswordDialog::reject() {
    // Given up: the keys being derived are dropped when they arrive, and nothing is written.
    step_->abandon();
    workingLine->end();
    passwordcopies::discard(*currentBox);
    fields->discard();
    QDialog::reject();
}
