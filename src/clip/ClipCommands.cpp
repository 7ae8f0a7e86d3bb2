// Copying a field of the current row to the clipboard, and handing the homepage or the
// mail address to the desktop.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <array>

#include "app/MainForm.h"
#include "clip/UrlOpener.h"
#include "dbctrl/DBGridModel.h"
#include "store/TQuery.h"

namespace {

// A position chosen in ClipboardCB or carried by a popup item names one of the table's
// columns; fields are read by that name, so a column the user dragged elsewhere in the
// grid still gives the same field.
constexpr std::array<const char*, 6> kFieldNames = {
    "ソフトウェア名", "ユーザーID", "パスワード", "作者ホームページ", "作者メールアドレス", "備考",
};
constexpr int kHomepage = 3;
constexpr int kMailAddress = 4;

// The shown query while it is open; otherwise there is no row to read and the commands
// do nothing.
TQuery* openQuery(const TMainForm& form) {
    TQuery* q = form.CurrentQuery();
    return q && q->Active() ? q : nullptr;
}

QString fieldText(TQuery& q, int position) {
    return QString::fromStdString(q.FieldByName(kFieldNames.at(position)).AsString());
}

void copyToClipboard(const QString& text) {
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

}  // namespace

void TMainForm::DBGCellClick() {
    TQuery* q = openQuery(*this);
    if (!q) return;
    const int position = ClipboardCB->currentIndex();
    if (position >= 0 && position < static_cast<int>(kFieldNames.size())) {
        const QString text = fieldText(*q, position);
        // ClipBD is one line: notes of several lines are shown as the grid shows them.
        ClipBD->setText(DBGridModel::oneLine(text));
        ClipBD->home(false);
        copyToClipboard(text);
    }
    UpdateRecordCommands();
}

void TMainForm::IDClick(QAction* sender) {
    TQuery* q = openQuery(*this);
    if (!q) return;
    for (QAction* item : {ID, Pass, URL, Mail}) {
        if (sender == item) {
            copyToClipboard(fieldText(*q, item->data().toInt()));
            return;
        }
    }
}

void TMainForm::HP_JumpClick() {
    if (TQuery* q = openQuery(*this)) urlOpener().open(fieldText(*q, kHomepage));
}

void TMainForm::Mail_SendClick() {
    if (TQuery* q = openQuery(*this))
        urlOpener().open(QStringLiteral("mailto:") + fieldText(*q, kMailAddress));
}
