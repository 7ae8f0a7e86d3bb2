#pragma once

#include <QDialog>

#include "ui_ChangeAccountDialog.h"

class ClipboardGuard;
class FullWidthWarning;
class IndexTabs;

// データ変更: edits the current row of the shown query in place. Leaving it without OK
// does nothing here; the change command's reopen drops the edit.
class ChangeAccountDialog : public QDialog, public Ui::ChangeAccountDialog {
    Q_OBJECT
  public:
    // Copies from the password box go through clipboard.
    ChangeAccountDialog(IndexTabs& tabs, QWidget* owner, ClipboardGuard& clipboard);

  private:
    void beginEdit();
    void store();

    IndexTabs& tabs_;
    FullWidthWarning* passwordWarning_;
};
