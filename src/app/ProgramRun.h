#pragma once

#include <QString>
#include <functional>

#include "unlock/UnlockFlow.h"

class OpenTable;

// One run of the program inside an existing QApplication: the steps before the main
// window (opening the table file), the main window until it closes, and the error box
// for a failure on the way. Returns the exit code, which is 0 however the run ends.
class ProgramRun {
  public:
    // Opens the table file before the main window; a cancelled step, or one refused
    // because another program has the table, ends the run at once, before the window and
    // its settings file; a failed one (already reported) leaves the list empty.
    using StartStep = std::function<UnlockFlow::Outcome(OpenTable& table)>;

    explicit ProgramRun(QString exePath, StartStep beforeWindow = {});
    int exec();

  private:
    QString exePath_;
    StartStep beforeWindow_;
};
