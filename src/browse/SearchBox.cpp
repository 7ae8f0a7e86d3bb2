#include "browse/SearchBox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>

#include "browse/IndexTabs.h"

SearchBox::SearchBox(IndexTabs& tabs, QLineEdit& box, QWidget& window)
    : QObject(&box), tabs_(tabs), box_(box) {
    box_.setPlaceholderText(QStringLiteral("検索 (Ctrl+F)"));
    box_.setClearButtonEnabled(true);
    box_.installEventFilter(this);
    connect(&box_, &QLineEdit::textChanged, this,
            [this](const QString& text) { tabs_.showSearch(text.toStdString()); });
    auto* find = new QShortcut(QKeySequence::Find, &window);
    connect(find, &QShortcut::activated, this, [this] {
        box_.setFocus(Qt::ShortcutFocusReason);
        box_.selectAll();
    });
}

bool SearchBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &box_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !box_.text().isEmpty()) {
        box_.clear();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
