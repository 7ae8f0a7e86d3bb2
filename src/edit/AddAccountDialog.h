#pragma once

#include <QDialog>

#include "ui_AddAccountDialog.h"

class IndexTabs;

// データ登録: types a new account into a blank row of the shown query.
class AddAccountDialog : public QDialog, public Ui::AddAccountDialog {
    Q_OBJECT
  public:
    AddAccountDialog(IndexTabs& tabs, QWidget* owner);

    // Cancel, Esc and the close box all end here, so each drops the new row.
    void reject() override;

  private:
    void beginNewRow();
    void store();
    void dropNewRow();

    IndexTabs& tabs_;
};
