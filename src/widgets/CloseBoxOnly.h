#pragma once

#include <QObject>

class QWidget;

// A fixed window whose title bar holds a close box only. The window flags say so through
// the Motif hints, which most window managers follow. Openbox ignores those hints for
// the minimise and maximise buttons and keeps them on every window type but a few, so
// under Openbox the window is typed as a toolbar window before it is mapped.
class CloseBoxOnly : public QObject {
    Q_OBJECT
  public:
    // Sets the window's flags to type (Qt::Window or Qt::Dialog) with a title and a close
    // button, and types it for Openbox each time it is shown.
    static void apply(QWidget* window, Qt::WindowType type);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit CloseBoxOnly(QWidget* window);
};
