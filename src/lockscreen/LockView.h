#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// What covers the main window's client area while the program is locked: a short text,
// the table file's path, a password box and the unlock button.
class LockView : public QWidget {
    Q_OBJECT
  public:
    explicit LockView(QWidget* parent = nullptr);

    // Shows the view over its parent's whole area for the table file at path.
    void showFor(const QString& path);
    // The typed password; the box is emptied, so that the text returned is its only copy.
    QString takePassword();
    // Says why the password did not open the table, and asks again.
    void showError(const QString& text);

    QLabel* pathLabel;
    QLineEdit* passwordBox;
    QLabel* errorLabel;
    QPushButton* unlockButton;

  signals:
    void unlockRequested();

  protected:
    // Return unlocks; it must not reach the main window, whose Return is 追加.
    void keyPressEvent(QKeyEvent* event) override;
};
