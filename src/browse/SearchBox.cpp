#include "browse/SearchBox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QSignalBlocker>

#include "browse/IndexTabs.h"

SearchBox::SearchBox(IndexTabs& tabs, QLineEdit& box, QWidget& window)
    : QObject(&box), tabs_(tabs), box_(box) {
    box_.setPlaceholderText(QStringLiteral("検索 (Ctrl+F)"));
    box_.setClearButtonEnabled(true);
    box_.installEventFilter(this);
    connect(&box_, &QLineEdit::textChanged, this,
            [this](const QString& text) { tabs_.showSearch(text.toStdString()); });
    // A tab chosen, or a lock, ends the search: the box no longer shows a text that
    // nothing is filtered by.
    connect(&tabs_, &IndexTabs::searchEnded, this, [this] {
        const QSignalBlocker quiet(&box_);
        box_.setText(QString());
    });
    auto* find = new QShortcut(QKeySequence::Find, &window);
    connect(find, &QShortcut::activated, this, [this] {
        box_.setFocus(Qt::ShortcutFocusReason);
        box_.selectAll();
    });
}

bool SearchBox::eventFilter(QObject* watched, QEvent* event) {
    // The index is read as the box takes the focus, not at the first keystroke.
    if (watched == &box_ && event->type() == QEvent::FocusIn) tabs_.prepareSearch();
    if (watched == &box_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !box_.text().isEmpty()) {
        box_.clear();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
