#pragma once

#include <QProgressDialog>
#include <QString>

#include "exchange/Progress.h"

class QWidget;

// Shows how far long exchange work has come. The dialog appears only once the work
// looks like taking a noticeable time, and closes with the object.
class ProgressBox {
  public:
    ProgressBox(QWidget* owner, const QString& label);
    ~ProgressBox();
    ProgressBox(const ProgressBox&) = delete;
    ProgressBox& operator=(const ProgressBox&) = delete;

    // Reports done of total steps into the share [from, to] of the bar, in per cent.
    Progress part(int from, int to);
    // Moves the bar to percent, for work that comes in a few large steps.
    void set(int percent);

  private:
    QProgressDialog dialog_;
};
