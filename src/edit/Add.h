#pragma once

#include <QDialog>

#include "ui_Add.h"

// データ登録: types a new account into a blank row of the shown query.
class TNyuryoku : public QDialog, public Ui::TNyuryoku {
    Q_OBJECT
  public:
    explicit TNyuryoku(QWidget* owner);

    void FormShow();
    void TorokuClick();
    void CancelClick();

    // Cancel, Esc and the close box all end here, so each drops the new row.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    bool shown_ = false;
};

// Holds the form while the add command shows it.
extern TNyuryoku* Nyuryoku;
