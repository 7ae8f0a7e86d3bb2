#pragma once

#include <QDialog>

#include "ui_Change.h"

// データ変更: edits the current row of the shown query in place. Leaving it without OK
// does nothing here; the change command's reopen drops the edit.
class TNyuryoku2 : public QDialog, public Ui::TNyuryoku2 {
    Q_OBJECT
  public:
    explicit TNyuryoku2(QWidget* owner);

    void FormShow();
    void HenkouClick();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    bool shown_ = false;
};

// Holds the form while the change command shows it.
extern TNyuryoku2* Nyuryoku2;
