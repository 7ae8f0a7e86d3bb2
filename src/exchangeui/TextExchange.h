#pragma once

#include <functional>
#include <memory>

class IndexTabs;
class OpenTable;
class QFileDialog;
class QWidget;

// The ﾌｧｲﾙ menu: the whole list to a text file and back, and opening another table file.
// Export and import stop quietly, changing nothing, when their progress box is cancelled.
class TextExchange {
  public:
    // Told after another table file is shown, with the table; the receiver keeps it
    // while it is shown.
    using TableChanged = std::function<void(std::unique_ptr<OpenTable> table)>;

    // saveDialog and loadDialog are the window's file dialogs.
    TextExchange(IndexTabs& tabs, QWidget* owner, QFileDialog* saveDialog, QFileDialog* loadDialog,
                 TableChanged tableChanged);

    void exportText();
    void importText();
    void openOtherTable();

    // How long work runs before its progress box shows; tests show it at once.
    void setProgressDelayMs(int ms) { progressDelayMs_ = ms; }

  private:
    IndexTabs& tabs_;
    QWidget* owner_;
    QFileDialog* saveDialog_;
    QFileDialog* loadDialog_;
    TableChanged tableChanged_;
    int progressDelayMs_;
};
