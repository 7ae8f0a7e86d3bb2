#pragma once

#include <QDialog>

#include "ui_AboutDialog.h"

class QKeyEvent;
class QShowEvent;

// The about box: product name and version. Made for one showing, then freed.
class AboutDialog : public QDialog, public Ui::AboutDialog {
    Q_OBJECT
  public:
    explicit AboutDialog(QWidget* owner);

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
