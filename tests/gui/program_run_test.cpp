#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <stdexcept>

#include "app/ProgramRun.h"
#include "support/TableFixture.h"
#include "support/gui/ModalAnswerer.h"

namespace {

// The program ends its event loop when its last window closes; the other tests keep it
// running, so it is switched on here for each run.
class ProgramRunTest : public testing::Test {
  protected:
    void SetUp() override { QApplication::setQuitOnLastWindowClosed(true); }
    void TearDown() override { QApplication::setQuitOnLastWindowClosed(false); }
};

TEST_F(ProgramRunTest, ANormalCloseEndsWithExitCodeZero) {
    TableDir dir;
    dir.createTable();
    bool closed = false;
    // Closes the main window once it is up and the event loop runs.
    QTimer::singleShot(200, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "MainForm" && w->isVisible()) closed = w->close();
    });
    EXPECT_EQ(ProgramRun(QString::fromStdString(dir.exePath())).exec(), 0);
    EXPECT_TRUE(closed);
}

TEST_F(ProgramRunTest, AStartUpFailureIsShownAndEndsWithExitCodeZero) {
    TableDir dir;
    ModalAnswerer answers({ModalAnswerer::pressOk()});
    const int code =
        ProgramRun(QString::fromStdString(dir.exePath()), [](OpenTable&) -> UnlockFlow::Outcome {
            throw std::runtime_error("テーブルファイルを開けません");
        }).exec();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(answers.seen(),
              QStringList{ModalAnswerer::errorBox(QStringLiteral("テーブルファイルを開けません"))});
}

TEST_F(ProgramRunTest, ACancelledUnlockEndsBeforeTheWindow) {
    TableDir dir;
    const auto cancelled = [](OpenTable&) { return UnlockFlow::Outcome::Cancelled; };
    EXPECT_EQ(ProgramRun(QString::fromStdString(dir.exePath()), cancelled).exec(), 0);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_NE(w->objectName(), "MainForm");
}

}  // namespace
