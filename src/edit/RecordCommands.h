#pragma once

class ClipboardGuard;
class IndexTabs;
class QWidget;
class RecordCommandState;

// 追加, 変更 and 削除 on the shown query, each storing through the query's cached updates.
class RecordCommands {
  public:
    // clipboard takes whatever is copied from the forms' password box.
    RecordCommands(IndexTabs& tabs, RecordCommandState& state, QWidget* owner,
                   ClipboardGuard& clipboard);

    void addAccount();
    void changeAccount();
    void deleteAccount();
    // Ctrl+Delete in the grid: asks first, then deletes exactly as 削除 does.
    void confirmAndDeleteAccount();

  private:
    IndexTabs& tabs_;
    RecordCommandState& state_;
    QWidget* owner_;
    ClipboardGuard& clipboard_;
};
