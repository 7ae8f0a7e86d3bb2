#include "dbctrl/DBMemo.h"

namespace {

QString withLineFeeds(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    return text;
}

}  // namespace

DBMemo::DBMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);  // until bound to an open query
    setTabChangesFocus(true);
    // Programmatic loads are told apart by the link, so every other change is the user's.
    connect(this, &QPlainTextEdit::textChanged, this, [this] { userEdited(this); });
}

QString DBMemo::boxText() const {
    // The raw text keeps no-break spaces, which toPlainText would turn into blanks.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QChar('\n'));
    text.replace(QChar::LineSeparator, QChar('\n'));
    return text;
}

void DBMemo::showFieldText(const QString& text) {
    if (boxText() != withLineFeeds(text)) setPlainText(text);
}
