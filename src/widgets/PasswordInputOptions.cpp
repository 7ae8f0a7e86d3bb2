#include "widgets/PasswordInputOptions.h"

#include <QCheckBox>
#include <QHBoxLayout>

#include "widgets/PasswordEcho.h"

PasswordInputOptions::PasswordInputOptions(QList<QLineEdit*> boxes, QWidget* parent)
    : QWidget(parent), echo_(new PasswordEcho(std::move(boxes), this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    useInputMethod = new QCheckBox(QStringLiteral("日本語入力を使う(&J)"), this);
    useInputMethod->setObjectName(QStringLiteral("UseInputMethod"));
    useInputMethod->setToolTip(
        QStringLiteral("かなや漢字を含むマスターパスワードを入力するときに使います"));
    layout->addWidget(useInputMethod);
    reveal = new QCheckBox(QStringLiteral("表示(&S)"), this);
    reveal->setObjectName(QStringLiteral("RevealPassword"));
    reveal->setToolTip(QStringLiteral("入力したマスターパスワードを表示します"));
    layout->addWidget(reveal);
    layout->addStretch(1);
    connect(useInputMethod, &QCheckBox::toggled, echo_, &PasswordEcho::setInputMethodUsed);
    connect(reveal, &QCheckBox::toggled, echo_, &PasswordEcho::setRevealed);
}

void PasswordInputOptions::conceal() {
    reveal->setChecked(false);
}
