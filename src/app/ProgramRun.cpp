#include "app/ProgramRun.h"

#include <QApplication>

#include "app/MainWindow.h"
#include "app/StartupTimes.h"
#include "store/AccountModule.h"
#include "widgets/ErrorDisplay.h"

ProgramRun::ProgramRun(QString exePath, StartStep beforeWindow)
    : exePath_(std::move(exePath)), beforeWindow_(std::move(beforeWindow)) {}

int ProgramRun::exec() {
    // The error box needs the application, which outlives this function.
    try {
        UnlockFlow::Result opened;
        if (beforeWindow_) opened = beforeWindow_();
        if (opened.outcome == UnlockFlow::Outcome::Cancelled) return 0;
        AccountModule module;
        MainWindow window(module, exePath_);
        window.holdTable(std::move(opened));
        StartupTimes::program().mark(StartupTimes::Mark::WindowBuilt);
        window.show();
        QApplication::exec();
    } catch (const std::exception& e) {
        errordisplay::show(nullptr, e);
    }
    return 0;
}
