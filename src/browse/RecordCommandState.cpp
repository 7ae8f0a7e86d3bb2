/*
 * Turns the record commands on or off by the row count of the shown query; update() needs
 * IndexTabs::start() to have run, since it uses currentQuery() without a null check.
 */
#include "browse/RecordCommandState.h"

#include <QAction>
#include <QLineEdit>

#include "browse/IndexTabs.h"
#include "store/Query.h"

RecordCommandState::RecordCommandState(const IndexTabs& tabs, QList<QWidget*> widgets,
                                       QList<QAction*> actions, QLineEdit* clipDisplay)
    : tabs_(tabs),
      widgets_(std::move(widgets)),
      actions_(std::move(actions)),
      clipDisplay_(clipDisplay) {}

void RecordCommandState::update() {
    const bool any = tabs_.currentQuery()->recordCount() != 0;
    for (QWidget* w : widgets_) w->setEnabled(any);
    for (QAction* a : actions_) a->setEnabled(any);
    if (!any) clipDisplay_->setText(QString());
}
