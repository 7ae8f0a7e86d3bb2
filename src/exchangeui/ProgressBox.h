#pragma once

#include <QProgressDialog>
#include <QString>

#include "exchange/Progress.h"

class QWidget;

// Shows how far long exchange work has come. The dialog appears only once the work
// looks like taking a noticeable time (or after delayMs), and closes with the object.
// Its cancel button, or the lock screen cancelling it, makes the next report throw
// WorkCancelled, so that the work stops between two steps.
class ProgressBox {
  public:
    static constexpr int kDefaultDelayMs = 400;

    ProgressBox(QWidget* owner, const QString& label, int delayMs = kDefaultDelayMs);
    ~ProgressBox();
    ProgressBox(const ProgressBox&) = delete;
    ProgressBox& operator=(const ProgressBox&) = delete;

    // Reports done of total steps into the share [from, to] of the bar, in per cent.
    Progress part(int from, int to);
    // Moves the bar to percent, for work that comes in a few large steps.
    void set(int percent);

  private:
    void throwIfCancelled() const;

    QProgressDialog dialog_;
};
