#pragma once

#include <QString>
#include <memory>

class OpenTable;
class QWidget;
class TableFile;

// What the lock screen needs of the window it locks, and nothing more: the lock screen
// knows no window class, and the window keeps its controls to itself.
class LockScreenHost {
  public:
    virtual ~LockScreenHost() = default;

    // The client area the lock view covers.
    virtual QWidget& lockedArea() = 0;
    virtual QString title() const = 0;
    virtual void setTitle(const QString& title) = 0;

    // Notes the tab set and tab shown, and empties the display of the copied field.
    virtual void rememberView() = 0;
    // Shows the noted tab set and tab again, its query open, and focuses the list. An
    // error is shown to the user, not thrown.
    virtual void restoreView() = 0;

    // Disables every control and command of the window but closing the program and keep
    // (the lock view, which lies in lockedArea()).
    virtual void disableCommands(const QWidget& keep) = 0;
    // Enables again what disableCommands() disabled.
    virtual void restoreCommands() = 0;

    // The table file shown: whether there is something to lock, and its path.
    virtual const OpenTable& shownTable() const = 0;
    // Every query lets go of the table, its cached changes dropped; then the shown table
    // is closed, which wipes its key and the decrypted table.
    virtual void releaseTable() = 0;
    // Makes table, unlocked again from the shown table's file (elsewhere, on another
    // thread), the shown table; see OpenTable::adopt.
    virtual void adoptTable(std::shared_ptr<TableFile> table) = 0;
};
