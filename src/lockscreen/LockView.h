#pragma once

#include <QString>
#include <QWidget>

#include "container/SecureBuffer.h"

class PasswordInputOptions;
class QLabel;
class QLineEdit;
class QPushButton;
class WorkingLine;

// What covers the main window's client area while the program is locked: a short text,
// the table file's path, a password box and the unlock button; while a password is tried,
// a working line and ｷｬﾝｾﾙ instead.
class LockView : public QWidget {
    Q_OBJECT
  public:
    explicit LockView(QWidget* parent = nullptr);

    // Shows the view over its parent's whole area for the table file at path.
    void showFor(const QString& path);
    // The typed password in UTF-8; the box is emptied and Qt's copies are wiped.
    SecureBuffer takePassword();
    // Says why the password did not open the table, and asks again.
    void showError(const QString& text);
    // Says that the password is being tried: the box and the unlock button are off and
    // ｷｬﾝｾﾙ is shown; showAsking() goes back.
    void showWorking();
    void showAsking();
    bool working() const;

    QLabel* pathLabel;
    QLineEdit* passwordBox;
    PasswordInputOptions* inputOptions;
    QLabel* errorLabel;
    QPushButton* unlockButton;
    WorkingLine* workingLine;
    QPushButton* cancelButton;

  signals:
    void unlockRequested();
    void cancelRequested();

  protected:
    // Return unlocks and Escape gives up trying; neither may reach the main window, whose
    // Return is 追加.
    void keyPressEvent(QKeyEvent* event) override;
};
