#pragma once

#include <QObject>

#include "widgets/StartupTimes.h"

// Notes a start-up mark once a widget's next paint has been handled: the paint runs inside
// the window's repaint, so the mark is queued behind it (and behind the window's flush).
// Deletes itself with the widget or once it has marked.
class StartupPaint : public QObject {
    Q_OBJECT
  public:
    StartupPaint(QWidget* widget, StartupTimes& times, StartupTimes::Mark mark);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    StartupTimes& times_;
    StartupTimes::Mark mark_;
};
