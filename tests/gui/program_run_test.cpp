#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/ProgramRun.h"
#include "store/InUseFile.h"
#include "support/ScopedVariable.h"
#include "support/SmallDisk.h"
#include "support/TableFixture.h"
#include "support/gui/ModalAnswerer.h"

namespace {

// The names and sizes of the files in a folder.
std::map<std::string, std::uintmax_t> filesIn(const std::string& folder) {
    std::map<std::string, std::uintmax_t> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = entry.file_size();
    return files;
}

// Notes whether a main window was shown while it lives, and closes it, so that a run
// that should have ended before the window ends anyway and the test says so.
class WindowWatch {
  public:
    WindowWatch() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "MainForm" && w->isVisible()) {
                    built_ = true;
                    w->close();
                }
        });
        timer_.start();
    }
    bool windowBuilt() const { return built_; }

  private:
    QTimer timer_;
    bool built_ = false;
};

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

TEST_F(ProgramRunTest, ACancelledOrRefusedUnlockEndsBeforeTheWindow) {
    for (const auto outcome : {UnlockFlow::Outcome::Cancelled, UnlockFlow::Outcome::InUse}) {
        TableDir dir;
        WindowWatch watch;
        const auto step = [outcome](OpenTable&) { return outcome; };
        EXPECT_EQ(ProgramRun(QString::fromStdString(dir.exePath()), step).exec(), 0);
        EXPECT_FALSE(watch.windowBuilt());
    }
}

// A second program started on a table another one has open says so and ends: no window,
// no settings file, nothing in the folder changed, the other program's in-use file kept.
TEST_F(ProgramRunTest, ASecondProgramOnATableInUseSaysSoAndEndsTouchingNothing) {
    TableDir dir;
    dir.createTable({named("alpha")});
    dir.table().release();
    const auto other = InUseFile::take(dir.tablePath());
    const auto before = filesIn(dir.dir());
    ASSERT_EQ(before.size(), 1u);  // the table; the other's in-use file is in the runtime folder
    WindowWatch watch;
    ModalAnswerer answers({ModalAnswerer::pressOk()});
    const int code = ProgramRun(QString::fromStdString(dir.exePath()), [](OpenTable& table) {
                         return UnlockFlow::run(table, nullptr, TableDir::cheap());
                     }).exec();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(watch.windowBuilt());
    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_TRUE(answers.seen()[0].contains(QStringLiteral("別のプログラムで使用中です")))
        << answers.seen()[0].toStdString();
    EXPECT_EQ(filesIn(dir.dir()), before);
    EXPECT_TRUE(std::filesystem::exists(InUseFile::pathOf(dir.tablePath())));
}

// A program whose folder it cannot write (as an installed one) opens the table in the
// user's data folder, which it makes (0700) before the table's first file.
TEST_F(ProgramRunTest, AProgramInAFolderItCannotWriteOpensTheTableInTheUsersDataFolder) {
    TableDir dir;
    SmallDisk disk(dir.dir() + "bin", 1 << 16);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    ASSERT_TRUE(disk.makeReadOnly()) << "remounting read-only is not permitted here";
    const std::string home = dir.dir() + "home";
    ScopedVariable homeVariable("HOME", home);
    ScopedVariable data("XDG_DATA_HOME", std::nullopt);
    ScopedVariable config("XDG_CONFIG_HOME", std::nullopt);
    std::string opened;
    struct stat folder {};
    const auto step = [&](OpenTable& table) {
        opened = table.path();
        ::stat((home + "/.local/share/vantry").c_str(), &folder);
        return UnlockFlow::Outcome::Cancelled;
    };
    EXPECT_EQ(ProgramRun(QString::fromStdString(disk.dir() + "vantry"), step).exec(), 0);
    EXPECT_EQ(opened, home + "/.local/share/vantry/Passwd.db");
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

// With neither HOME nor an XDG folder there is nowhere to keep the table: the program
// says so and ends.
TEST_F(ProgramRunTest, NoUsersFolderForAnInstalledProgramIsShownAndEndsTheRun) {
    TableDir dir;
    SmallDisk disk(dir.dir() + "bin", 1 << 16);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    ASSERT_TRUE(disk.makeReadOnly()) << "remounting read-only is not permitted here";
    ScopedVariable home("HOME", std::nullopt);
    ScopedVariable data("XDG_DATA_HOME", std::nullopt);
    ScopedVariable config("XDG_CONFIG_HOME", std::nullopt);
    WindowWatch watch;
    bool stepRan = false;
    ModalAnswerer answers({ModalAnswerer::pressOk()});
    const auto step = [&](OpenTable&) {
        stepRan = true;
        return UnlockFlow::Outcome::Cancelled;
    };
    EXPECT_EQ(ProgramRun(QString::fromStdString(disk.dir() + "vantry"), step).exec(), 0);
    EXPECT_FALSE(stepRan);
    EXPECT_FALSE(watch.windowBuilt());
    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_TRUE(answers.seen()[0].contains(QStringLiteral("XDG_DATA_HOME")))
        << answers.seen()[0].toStdString();
}

}  // namespace
