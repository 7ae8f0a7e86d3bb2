#pragma once

#include <QDialog>

#include "ui_AboutDialog.h"

class QKeyEvent;
class QShowEvent;

// The about box: product name, version and the folders in use. Made for one showing,
// then freed.
class AboutDialog : public QDialog, public Ui::AboutDialog {
    Q_OBJECT
  public:
    // The settings folder is shown only when it is not the table's.
    AboutDialog(QWidget* owner, const QString& tableFolder, const QString& settingsFolder);

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Shows the folder lines below the button; the panel and the box grow to hold them.
    void showFolders(const QString& tableFolder, const QString& settingsFolder);
};
