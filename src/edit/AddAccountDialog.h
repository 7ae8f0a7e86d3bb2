#pragma once

#include <QDialog>

#include "ui_AddAccountDialog.h"

class ClipboardGuard;
class FullWidthWarning;
class IndexTabs;

// データ登録: types a new account into a blank row of the shown query.
class AddAccountDialog : public QDialog, public Ui::AddAccountDialog {
    Q_OBJECT
  public:
    // Copies from the password box go through clipboard.
    AddAccountDialog(IndexTabs& tabs, QWidget* owner, ClipboardGuard& clipboard);

    // Cancel, Esc and the close box all end here, so each drops the new row.
    void reject() override;

  private:
    void beginNewRow();
    void store();
    void dropNewRow();

    IndexTabs& tabs_;
    FullWidthWarning* passwordWarning_;
};
