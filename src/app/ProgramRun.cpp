#include "app/ProgramRun.h"

#include <QApplication>

#include "app/MainWindow.h"
#include "store/AccountModule.h"
#include "widgets/ErrorDisplay.h"

ProgramRun::ProgramRun(QString exePath, StartStep beforeWindow)
    : exePath_(std::move(exePath)), beforeWindow_(std::move(beforeWindow)) {}

int ProgramRun::exec() {
    // The error box needs the application, which outlives this function.
    try {
        if (beforeWindow_ && !beforeWindow_()) return 0;
        AccountModule module;
        MainWindow window(module, exePath_);
        window.show();
        QApplication::exec();
    } catch (const std::exception& e) {
        errordisplay::show(nullptr, e);
    }
    return 0;
}
