#include "clip/PasswordBoxCopy.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>

#include "clip/ClipboardGuard.h"

namespace {

// The standard menu's item for a command, found by Qt's own caption for it (translated
// as Qt translates it); the shortcut after the tab is not always there.
bool isItem(const QAction* action, const char* caption) {
    return action->text().section(QLatin1Char('\t'), 0, 0) == QLineEdit::tr(caption);
}

}  // namespace

PasswordBoxCopy::PasswordBoxCopy(QLineEdit* box, ClipboardGuard& clipboard)
    : QObject(box), box_(box), clipboard_(clipboard) {
    box_->installEventFilter(this);
    connect(QGuiApplication::clipboard(), &QClipboard::selectionChanged, this,
            &PasswordBoxCopy::keepOutOfSelection);
}

bool PasswordBoxCopy::showsText() const {
    return box_->echoMode() == QLineEdit::Normal;
}

void PasswordBoxCopy::copy() {
    if (showsText() && box_->hasSelectedText()) clipboard_.copy(box_->selectedText());
}

void PasswordBoxCopy::cut() {
    if (!showsText() || !box_->hasSelectedText() || box_->isReadOnly()) return;
    clipboard_.copy(box_->selectedText());
    // As typed: the bound field sees the change as any edit.
    box_->insert(QString());
}

bool PasswordBoxCopy::eventFilter(QObject* watched, QEvent* event) {
    if (watched != box_ || !showsText()) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy)) {
            copy();
            return true;
        }
        if (key->matches(QKeySequence::Cut)) {
            cut();
            return true;
        }
    } else if (event->type() == QEvent::ContextMenu) {
        showMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void PasswordBoxCopy::showMenu(const QPoint& globalPos) {
    QMenu* menu = box_->createStandardContextMenu();
    for (QAction* action : menu->actions()) {
        const bool copies = isItem(action, "&Copy");
        if (!copies && !isItem(action, "Cu&t")) continue;
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        if (copies)
            connect(action, &QAction::triggered, this, &PasswordBoxCopy::copy);
        else
            connect(action, &QAction::triggered, this, &PasswordBoxCopy::cut);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

// Qt copies a selection made in a box showing its text to the selection at once, before
// control returns to the event loop; taking it back here means no other program ever
// got to read it. The guard's own copies carry the secret mark and stay.
void PasswordBoxCopy::keepOutOfSelection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!showsText() || !box_->hasSelectedText() || !clipboard->ownsSelection()) return;
    const QMimeData* data = clipboard->mimeData(QClipboard::Selection);
    if (!data || data->hasFormat(QString::fromLatin1(ClipboardGuard::kHintFormat))) return;
    if (data->text() == box_->selectedText()) clipboard->clear(QClipboard::Selection);
}
