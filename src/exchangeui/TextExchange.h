#pragma once

#include <functional>

class IndexTabs;
class QFileDialog;
class QWidget;

// The ﾌｧｲﾙ menu: the whole list to a text file and back, and opening another table file.
class TextExchange {
  public:
    // saveDialog and loadDialog are the window's file dialogs; tableChanged is told
    // after another table file was opened.
    TextExchange(IndexTabs& tabs, QWidget* owner, QFileDialog* saveDialog, QFileDialog* loadDialog,
                 std::function<void()> tableChanged);

    void exportText();
    void importText();
    void openOtherTable();

  private:
    IndexTabs& tabs_;
    QWidget* owner_;
    QFileDialog* saveDialog_;
    QFileDialog* loadDialog_;
    std::function<void()> tableChanged_;
};
