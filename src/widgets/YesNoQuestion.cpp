#include "widgets/YesNoQuestion.h"

#include <QAbstractButton>

namespace yesnoquestion {

bool ask(QWidget* owner, const Question& question) {
    QMessageBox box(question.icon, question.title, question.text,
                    QMessageBox::Yes | QMessageBox::No, owner);
    if (!question.objectName.isEmpty()) box.setObjectName(question.objectName);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
    box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
    box.setDefaultButton(question.yesByDefault ? QMessageBox::Yes : QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace yesnoquestion
