#pragma once

#include <functional>

#include "unlock/UnlockFlow.h"

class IndexTabs;
class QFileDialog;
class QWidget;

// The ﾌｧｲﾙ menu: the whole list to a text file and back, and opening another table file.
class TextExchange {
  public:
    // Told after another table file is shown, with what unlocking it gave (nothing when
    // it was unlocked already); the receiver keeps it while the table is shown.
    using TableChanged = std::function<void(UnlockFlow::Result opened)>;

    // saveDialog and loadDialog are the window's file dialogs.
    TextExchange(IndexTabs& tabs, QWidget* owner, QFileDialog* saveDialog, QFileDialog* loadDialog,
                 TableChanged tableChanged);

    void exportText();
    void importText();
    void openOtherTable();

  private:
    IndexTabs& tabs_;
    QWidget* owner_;
    QFileDialog* saveDialog_;
    QFileDialog* loadDialog_;
    TableChanged tableChanged_;
};
