#pragma once

#include <QObject>

class ClipboardGuard;
class QLineEdit;

// A password box that shows the password now and then (表示): whatever is copied or cut
// from it while it does (Ctrl+C, Ctrl+Insert, Ctrl+X, Shift+Del, the context menu) goes
// through the clipboard guard instead of straight to the clipboard, and text selected in
// it never stays in the selection (X11's primary), where Qt puts it for a box showing
// its text. While it shows dots Qt already refuses every copy.
class PasswordBoxCopy : public QObject {
    Q_OBJECT
  public:
    // Watches box, whose child it becomes; the guard outlives the box.
    PasswordBoxCopy(QLineEdit* box, ClipboardGuard& clipboard);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool showsText() const;
    void copy();
    void cut();
    void showMenu(const QPoint& globalPos);
    void keepOutOfSelection();

    QLineEdit* box_;
    ClipboardGuard& clipboard_;
};
