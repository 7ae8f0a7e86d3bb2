#pragma once

#include <QList>
#include <QPointer>

class QAction;
class QWidget;

// Disables controls and commands for a while and enables again exactly those it
// disabled: one that was disabled already stays so.
class DisabledCommands {
  public:
    void disable(const QList<QWidget*>& widgets, const QList<QAction*>& actions);
    void restore();

    // The commands among actions, a menu's opened to its items; separators left out.
    static QList<QAction*> commandsOf(const QList<QAction*>& actions);

  private:
    QList<QPointer<QWidget>> widgets_;
    QList<QPointer<QAction>> actions_;
};
