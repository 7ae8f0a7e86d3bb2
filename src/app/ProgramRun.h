#pragma once

#include <QString>
#include <functional>

// One run of the program inside an existing QApplication: the steps before the main
// window (opening the table file), the main window until it closes, and the error box
// for a failure on the way. Returns the exit code, which is 0 however the run ends.
class ProgramRun {
  public:
    // What happens before the main window opens; false ends the run at once.
    using StartStep = std::function<bool()>;

    explicit ProgramRun(QString exePath, StartStep beforeWindow = {});
    int exec();

  private:
    QString exePath_;
    StartStep beforeWindow_;
};
