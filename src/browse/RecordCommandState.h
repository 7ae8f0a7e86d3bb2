#pragma once

#include <QList>

class IndexTabs;
class QAction;
class QLineEdit;
class QWidget;

// The commands that need a record (変更, 削除, the links, export) are enabled exactly
// when the shown query has rows. Computed only by update(), which the grid click, the
// change command and the delete command call.
class RecordCommandState {
  public:
    RecordCommandState(const IndexTabs& tabs, QList<QWidget*> widgets, QList<QAction*> actions,
                       QLineEdit* clipDisplay);

    void update();

  private:
    const IndexTabs& tabs_;
    QList<QWidget*> widgets_;
    QList<QAction*> actions_;
    QLineEdit* clipDisplay_;
};
