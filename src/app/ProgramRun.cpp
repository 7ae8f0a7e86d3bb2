#include "app/ProgramRun.h"

#include <QApplication>

#include "app/MainWindow.h"
#include "store/AccountModule.h"
#include "store/OpenTable.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/StartupTimes.h"

ProgramRun::ProgramRun(QString exePath, StartStep beforeWindow)
    : exePath_(std::move(exePath)), beforeWindow_(std::move(beforeWindow)) {}

int ProgramRun::exec() {
    // The error box needs the application, which outlives this function.
    try {
        auto table = std::make_unique<OpenTable>(MainWindow::defaultTablePath(exePath_));
        if (beforeWindow_ && beforeWindow_(*table) == UnlockFlow::Outcome::Cancelled) return 0;
        AccountModule module;
        MainWindow window(module, exePath_, std::move(table));
        StartupTimes::program().mark(StartupTimes::Mark::WindowBuilt);
        window.show();
        QApplication::exec();
    } catch (const std::exception& e) {
        errordisplay::show(nullptr, e);
    }
    return 0;
}
