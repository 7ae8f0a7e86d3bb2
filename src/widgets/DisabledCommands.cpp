#include "widgets/DisabledCommands.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

void DisabledCommands::disable(const QList<QWidget*>& widgets, const QList<QAction*>& actions) {
    restore();
    for (QWidget* w : widgets)
        if (w->isEnabled()) {
            widgets_ << w;
            w->setEnabled(false);
        }
    for (QAction* action : actions)
        if (action->isEnabled()) {
            actions_ << action;
            action->setEnabled(false);
        }
}

void DisabledCommands::restore() {
    for (const QPointer<QWidget>& w : widgets_)
        if (w) w->setEnabled(true);
    for (const QPointer<QAction>& action : actions_)
        if (action) action->setEnabled(true);
    widgets_.clear();
    actions_.clear();
}

QList<QAction*> DisabledCommands::commandsOf(const QList<QAction*>& actions) {
    QList<QAction*> commands;
    for (QAction* action : actions) {
        if (QMenu* menu = action->menu())
            commands << commandsOf(menu->actions());
        else if (!action->isSeparator())
            commands << action;
    }
    return commands;
}
