#include "unlock/NewPasswordDialog.h"

#include <sodium.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "container/SecureBuffer.h"
#include "unlock/DialogFooter.h"
#include "unlock/PasswordStrength.h"
#include "widgets/CloseBoxOnly.h"
#include "widgets/PasswordCopies.h"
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
    workingLine = footer.workingLine;
    errorLabel = footer.errorLabel;
    okButton = footer.okButton;
    cancelButton = footer.cancelButton;
    connect(passwordBox, &QLineEdit::textChanged, this, &NewPasswordDialog::showStrength);
    setMinimumWidth(460);
    showStrength();
    passwordBox->setFocus();
}

NewPasswordDialog::~NewPasswordDialog() = default;

bool NewPasswordDialog::working() const {
    return step_->running();
}

void NewPasswordDialog::showStrength() {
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

void NewPasswordDialog::accept() {
    if (working()) return;
    if (passwordBox->text().isEmpty()) {
        errorLabel->setText(QString::fromUtf8(kEmpty));
        passwordBox->setFocus();
        return;
    }
    if (passwordBox->text() != repeatBox->text()) {
        errorLabel->setText(QString::fromUtf8(kMismatch));
        passwordcopies::discard(*repeatBox);
        repeatBox->setFocus();
        return;
    }
    // Taking the first box empties it, which shows the empty strength.
    auto password = std::make_shared<SecureBuffer>(passwordcopies::take(*passwordBox));
    passwordcopies::discard(*repeatBox);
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
        failure_ = std::current_exception();
        done(kFailed);
        return;
    }
    QDialog::accept();
}

void NewPasswordDialog::reject() {
    // Given up: the key being made is dropped when it arrives, and nothing is written.
    step_->abandon();
    workingLine->end();
    passwordcopies::discard(*passwordBox);
    passwordcopies::discard(*repeatBox);
    QDialog::reject();
}
