#include "widgets/FullWidthWarning.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <span>

#include "text/FullWidthAscii.h"
#include "widgets/PasswordCopies.h"
#include "widgets/YesNoQuestion.h"

namespace {

bool holdsFullWidth(const QLineEdit* box) {
    // Shares the box's characters: no copy of the password is made to look at it.
    const QString text = box->text();
    return fullwidthascii::contains({QStringView(text).utf16(), size_t(text.size())});
}

}  // namespace

FullWidthWarning::FullWidthWarning(QList<QLineEdit*> boxes, QWidget* parent)
    : QWidget(parent), boxes_(std::move(boxes)) {
    setObjectName(QStringLiteral("FullWidthWarning"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    label = new QLabel(QString::fromUtf8(kWarning), this);
    label->setObjectName(QStringLiteral("FullWidthWarningText"));
    label->setStyleSheet(QStringLiteral("color: #c00000"));
    layout->addWidget(label);
    convertButton = new QPushButton(QString::fromUtf8(kConvert), this);
    convertButton->setObjectName(QStringLiteral("ConvertToHalfWidth"));
    convertButton->setToolTip(QStringLiteral("全角の英数字と記号、全角スペースを半角にします"));
    layout->addWidget(convertButton);
    layout->addStretch(1);
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    connect(convertButton, &QPushButton::clicked, this, &FullWidthWarning::convert);
    for (QLineEdit* box : boxes_)
        connect(box, &QLineEdit::textChanged, this, &FullWidthWarning::follow);
    follow();
}

QLineEdit* FullWidthWarning::firstHolding() const {
    for (QLineEdit* box : boxes_)
        if (holdsFullWidth(box)) return box;
    return nullptr;
}

void FullWidthWarning::follow() {
    setVisible(firstHolding() != nullptr);
}

void FullWidthWarning::convert() {
    for (QLineEdit* box : boxes_) {
        if (!holdsFullWidth(box)) continue;
        QString text = box->text();
        // data() detaches: the conversion works on this copy, wiped below.
        QChar* chars = text.data();
        fullwidthascii::toHalfWidth(
            std::span(reinterpret_cast<char16_t*>(chars), size_t(text.size())));
        // Typed in as the user would, so that a bound box enters edit state.
        box->selectAll();
        box->insert(text);
        passwordcopies::wipe(text);
    }
    if (QLineEdit* first = boxes_.value(0)) first->setFocus();
}

bool FullWidthWarning::confirmAsTyped() {
    QLineEdit* holding = firstHolding();
    if (!holding) return true;
    if (yesnoquestion::ask(window(),
                           {QString::fromUtf8(kQuestionTitle), QString::fromUtf8(kQuestion)}))
        return true;
    holding->setFocus();
    return false;
}
