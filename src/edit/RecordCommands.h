#pragma once

class IndexTabs;
class QWidget;
class RecordCommandState;

// 追加, 変更 and 削除 on the shown query, each storing through the query's cached updates.
class RecordCommands {
  public:
    RecordCommands(IndexTabs& tabs, RecordCommandState& state, QWidget* owner);

    void addAccount();
    void changeAccount();
    void deleteAccount();
    // Ctrl+Delete in the grid: asks first, then deletes exactly as 削除 does.
    void confirmAndDeleteAccount();

  private:
    IndexTabs& tabs_;
    RecordCommandState& state_;
    QWidget* owner_;
};
