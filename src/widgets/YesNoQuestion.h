#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// A question answered はい or いいえ, modal on owner. Esc answers いいえ; the default
// button is the safe answer unless the caller names はい. True when はい was chosen.
namespace yesnoquestion {

struct Question {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::Warning;
    bool yesByDefault = false;
    QString objectName = {};  // for tests to find the box; may be empty
};

bool ask(QWidget* owner, const Question& question);

}  // namespace yesnoquestion
