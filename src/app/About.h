#pragma once

#include <QDialog>

#include "ui_About.h"

class QKeyEvent;
class QShowEvent;

// The about box: product name and version. Made for one showing, then freed.
class TAboutBox : public QDialog, public Ui::TAboutBox {
    Q_OBJECT
  public:
    explicit TAboutBox(QWidget* owner);

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The box while it is open; nullptr otherwise.
extern TAboutBox* AboutBox;
