/*
 * Lets the user choose password rules and draws a new password whenever one of them changes. The
 * boxes hold the rules and the preview holds the password, so rules() and password() read the
 * widgets and no second copy has to be kept in step. regenerate does the drawing and decides
 * whether OK is available; ask wraps the whole exchange for callers.
 */
#include "edit/PasswordGeneratorDialog.h"

#include <sodium.h>

#include <QFontDatabase>
#include <QStyle>

#include "clip/PasswordBoxCopy.h"
#include "widgets/CloseBoxOnly.h"

PasswordGeneratorDialog::PasswordGeneratorDialog(QWidget* owner, const PasswordRules& rules)
    : QDialog(owner) {
    setupUi(this);
    // A fixed dialog: title bar with a close box only.
    CloseBoxOnly::apply(this, Qt::Dialog);
    setFixedSize(size());
    Cancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    // Fixed pitch, so that l, 1 and I can be told apart in the preview.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(font().pointSize());
    Preview->setFont(fixed);

    // The range is set before the value, because a spin box clamps its value to the range in force
    // at that moment.
    Length->setRange(PasswordRules::kMinLength, PasswordRules::kMaxLength);
    Length->setValue(rules.length);
    Upper->setChecked(rules.upper);
    Lower->setChecked(rules.lower);
    Digits->setChecked(rules.digits);
    Symbols->setChecked(rules.symbols);
    AvoidLookAlikes->setChecked(rules.avoidLookAlikes);

    // The signals are connected only after the boxes are filled, so the starting rules lead to one
    // draw, at the end of the constructor, and not to one per box.
    connect(Length, &QSpinBox::valueChanged, this, &PasswordGeneratorDialog::regenerate);
    for (QCheckBox* box : {Upper, Lower, Digits, Symbols, AvoidLookAlikes})
        connect(box, &QCheckBox::toggled, this, &PasswordGeneratorDialog::regenerate);
    connect(Regenerate, &QPushButton::clicked, this, &PasswordGeneratorDialog::regenerate);
    connect(Ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    regenerate();
}

PasswordRules PasswordGeneratorDialog::rules() const {
    PasswordRules r;
    r.length = Length->value();
    r.upper = Upper->isChecked();
    r.lower = Lower->isChecked();
    r.digits = Digits->isChecked();
    r.symbols = Symbols->isChecked();
    r.avoidLookAlikes = AvoidLookAlikes->isChecked();
    return r;
}

void PasswordGeneratorDialog::regenerate() {
    // Cleared first, so that a refused set of rules does not leave the previous password on show.
    Preview->clear();
    try {
        std::string password = PasswordGenerator::generate(rules());
        Preview->setText(QString::fromLatin1(password));
        // Wipes the local buffer once the preview has its own copy of the text; it must come after
        // setText.
        sodium_memzero(password.data(), password.size());
        Ok->setEnabled(true);
    } catch (const PasswordRulesError&) {
        // No kind of character chosen: nothing to offer until one is.
        Ok->setEnabled(false);
    }
    // Drawing again cannot help while no kind is chosen; ticking a box calls regenerate, which
    // enables both buttons again.
    Regenerate->setEnabled(Ok->isEnabled());
}

QString PasswordGeneratorDialog::ask(QWidget* owner, ClipboardGuard& clipboard,
                                     PasswordRules* rules) {
    PasswordGeneratorDialog dialog(owner, rules ? *rules : PasswordRules{});
    // The preview shows the password as it is.
    new PasswordBoxCopy(dialog.Preview, clipboard);
    if (dialog.exec() != QDialog::Accepted) return QString();
    // The caller's rules are updated only on OK; after a cancel they keep the values passed in.
    if (rules) *rules = dialog.rules();
    return dialog.password();
}
