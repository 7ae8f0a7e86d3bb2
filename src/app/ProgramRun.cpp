#include "app/ProgramRun.h"

#include <QApplication>

#include "app/MainWindow.h"
#include "store/AccountModule.h"
#include "store/OpenTable.h"
#include "store/ProgramFolders.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/StartupTimes.h"

ProgramRun::ProgramRun(QString exePath, StartStep beforeWindow)
    : exePath_(std::move(exePath)), beforeWindow_(std::move(beforeWindow)) {}

int ProgramRun::exec() {
    // The error box needs the application, which outlives this function.
    try {
        ProgramFolders folders = ProgramFolders::forProgram(exePath_.toStdString());
        // The in-use file is the first one written there.
        folders.makeTableFolder();
        auto table = std::make_unique<OpenTable>(folders.tablePath());
        if (beforeWindow_) {
            const UnlockFlow::Outcome outcome = beforeWindow_(*table);
            // Refused because another program has the table: this one leaves it to that one.
            if (outcome == UnlockFlow::Outcome::Cancelled || outcome == UnlockFlow::Outcome::InUse)
                return 0;
        }
        AccountModule module;
        MainWindow window(module, exePath_, std::move(folders), std::move(table));
        StartupTimes::program().mark(StartupTimes::Mark::WindowBuilt);
        window.show();
        QApplication::exec();
    } catch (const std::exception& e) {
        errordisplay::show(nullptr, e);
    }
    return 0;
}
