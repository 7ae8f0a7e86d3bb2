// Locking the running window and unlocking it: by the menu, after a failed save, after
// idle time, and only once work showing its progress has been cancelled.
#include <QFile>
#include <QProgressDialog>
#include <memory>

#include "ProgramLockTest.h"
#include "container/TableFileError.h"
#include "edit/ChangeAccountDialog.h"
#include "lockscreen/AutoLock.h"
#include "store/Query.h"
#include "support/FileGrowthLimit.h"
#include "support/gui/HeldSlowSteps.h"
#include "widgets/SlowStep.h"
#include "widgets/WorkingLine.h"

namespace {

using editinput::clickRow;
using editinput::typeKeys;

// ---- unlocking ----

TEST_F(ProgramLockTest, WrongPasswordIsRefusedThenTheRightOneShowsTheSameTab) {
    start({named("Apple"), named("Banana"), named("Bird"), named("かもめ")});
    part<QRadioButton>(*form, "Eng")->click();
    selectTab(QStringLiteral("B"));
    ASSERT_EQ(shownNames(), (std::vector<std::string>{"Banana", "Bird"}));
    const QString title = form->windowTitle();

    QAction* lockItem = part<QAction>(*form, "LockAction");
    lockItem->trigger();
    ASSERT_TRUE(runUntil([&] { return lock().isLocked(); }));
    expectLocked();
    EXPECT_EQ(form->findChild<QAction*>(QStringLiteral("LockAction")), lockItem);

    unlockWith(QStringLiteral("違うパスワード"));
    EXPECT_TRUE(lock().isLocked());
    EXPECT_FALSE(dir.table().isOpen());
    EXPECT_EQ(view().errorLabel->text(), QStringLiteral("マスターパスワードが違います"));
    EXPECT_EQ(view().passwordBox->text(), "");
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(" (ロック中)")));
    EXPECT_EQ(grid()->model()->rowCount(), 0);

    // Return in the box unlocks; it does not reach the window, where it means 追加.
    unlockWith(QString::fromUtf8(TableDir::kPassword), true);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(lock().isLocked());
    EXPECT_EQ(view().passwordBox->text(), "");
    EXPECT_EQ(form->windowTitle(), title);
    EXPECT_TRUE(part<QRadioButton>(*form, "Eng")->isChecked());
    const TabControl* tabs = part<TabControl>(*form, "ListTab");
    EXPECT_EQ(tabs->tabText(tabs->tabIndex()), QStringLiteral("B"));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Banana", "Bird"}));
    EXPECT_EQ(grid()->model()->rowCount(), 2);

    // Locked again after the unlock, as the first time.
    lock().lock();
    expectLocked();
}

// A search shown when the lock comes keeps no rows, and the unlock shows the tab again.
TEST_F(ProgramLockTest, ALockEndsTheSearchAndTheUnlockShowsTheTab) {
    start({named("Apple"), named("Banana"), named("かもめ")});
    selectTab(QStringLiteral("か"));
    auto* search = part<QLineEdit>(*form, "Search");
    search->setText(QStringLiteral("a"));
    ASSERT_EQ(shownNames(), (std::vector<std::string>{"Apple", "Banana"}));
    Query* found = form->indexTabs().currentQuery();

    lock().lock();
    expectLocked();
    EXPECT_FALSE(found->active());
    EXPECT_EQ(search->text(), "");
    EXPECT_FALSE(search->isEnabled());

    unlockWith(QString::fromUtf8(TableDir::kPassword), true);
    EXPECT_TRUE(search->isEnabled());
    EXPECT_EQ(form->indexTabs().currentQuery(), &module->JP2);
    EXPECT_EQ(shownNames(), std::vector<std::string>{"かもめ"});
}

// While the password is tried the view says so and takes no other; ｷｬﾝｾﾙ (or Escape)
// asks again at once, and the table unlocked after that is dropped when it arrives: the
// window stays locked until a password is tried again.
TEST_F(ProgramLockTest, CancelWhileUnlockingAsksAgainAndTheLateTableIsDropped) {
    const struct {
        const char* how;
        std::function<void(LockView&)> cancel;
    } cases[] = {
        {"ｷｬﾝｾﾙ", [](LockView& v) { v.cancelButton->click(); }},
        {"Escape", [](LockView& v) { editinput::pressKey(v.passwordBox, Qt::Key_Escape); }},
    };
    start(kThree);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        lock().lock();
        HeldSlowSteps held;
        editinput::commitText(view().passwordBox, QString::fromUtf8(TableDir::kPassword));
        view().unlockButton->click();
        ASSERT_TRUE(lock().unlocking());
        EXPECT_TRUE(view().workingLine->isVisible());
        EXPECT_EQ(view().workingLine->label->text(), QStringLiteral("鍵を作っています…"));
        EXPECT_EQ(view().passwordBox->text(), "");
        EXPECT_FALSE(view().passwordBox->isEnabled());
        EXPECT_FALSE(view().unlockButton->isVisible());
        EXPECT_TRUE(view().cancelButton->isVisible());
        // Return while working starts nothing more.
        editinput::pressKey(view().passwordBox, Qt::Key_Return);
        EXPECT_EQ(SlowStep::threadsRunning(), 1);

        c.cancel(view());
        EXPECT_FALSE(lock().unlocking());
        EXPECT_EQ(SlowStep::threadsRunning(), 1);  // still held: nothing waited for it
        EXPECT_TRUE(view().passwordBox->isEnabled());
        EXPECT_TRUE(view().unlockButton->isVisible());
        EXPECT_FALSE(view().cancelButton->isVisible());
        EXPECT_FALSE(view().workingLine->isVisible());

        ASSERT_TRUE(held.finish());
        expectLocked();

        unlockWith(QString::fromUtf8(TableDir::kPassword));
        EXPECT_FALSE(lock().isLocked());
        EXPECT_EQ(shownNames(), namesOf(kThree));
    }
}

TEST_F(ProgramLockTest, LockingWhenLockedChangesNothing) {
    start(kThree);
    lock().lock();
    const QString title = form->windowTitle();
    lock().lock();
    lock().requestLock();
    QApplication::processEvents();
    EXPECT_EQ(form->windowTitle(), title);
    expectLocked();
    unlockWith(QString::fromUtf8(TableDir::kPassword));
    EXPECT_EQ(shownNames(), namesOf(kThree));
    EXPECT_TRUE(part<QPushButton>(*form, "Tuika")->isEnabled());
}

// The unlock gives every control and command back the state it had: those that needed a
// highlighted row stay disabled when none was highlighted before the lock.
TEST_F(ProgramLockTest, UnlockPutsBackWhatWasEnabledAndWhatWasNot) {
    const char* const widgets[] = {"Tuika",  "Henkou", "Re_delete", "HP_Jump",     "Mail_Send",
                                   "Tojiru", "DBG",    "DBNavi",    "ListTab",     "Jap",
                                   "Eng",    "ClipBD", "N7",        "ClipboardCB", "Label"};
    const char* const actions[] = {
        "N2", "N3", "P1",      "ChangeMasterPassword", "RestoreBackup", "LockAction", "Exit1",
        "N5", "N6", "Delete1", "ShowPasswords",        "HPGo1",         "Mail1",      "Var"};
    const auto states = [&] {
        std::vector<std::pair<std::string, bool>> enabled;
        for (const char* name : widgets)
            enabled.emplace_back(name, part<QWidget>(*form, name)->isEnabled());
        for (const char* name : actions)
            enabled.emplace_back(name, part<QAction>(*form, name)->isEnabled());
        return enabled;
    };
    const struct {
        const char* what;
        std::function<void()> before;
        bool rowCommands;
    } steps[] = {
        {"no row highlighted", [] {}, false},
        {"a row highlighted", [this] { clickRow(grid(), 1); }, true},
    };
    start(kThree);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        const auto before = states();
        ASSERT_EQ(part<QPushButton>(*form, "Henkou")->isEnabled(), step.rowCommands);
        lock().lock();
        expectLocked();
        unlockWith(QString::fromUtf8(TableDir::kPassword));
        ASSERT_FALSE(lock().isLocked());
        EXPECT_EQ(states(), before);
    }
}

// The table at start failed to open: there is nothing to lock, and the user can still
// open another table file.
TEST_F(ProgramLockTest, NoOpenTableDoesNotLock) {
    startWithoutTable();
    const QString title = form->windowTitle();
    lock().lock();
    EXPECT_FALSE(lock().isLocked());
    EXPECT_FALSE(view().isVisible());
    EXPECT_EQ(form->windowTitle(), title);
    EXPECT_TRUE(part<QAction>(*form, "P1")->isEnabled());
}

// A save that fails while the file cannot be read back either leaves no table in memory:
// the window locks instead of showing a list that is gone, and unlocking reads the file
// again, as it was before the command.
TEST_F(ProgramLockTest, AWriteThatLosesTheTableLocksTheWindow) {
    start(kThree);
    QFile file(QString::fromStdString(dir.tablePath()));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray stored = file.readAll();
    ASSERT_TRUE(file.seek(200));
    ASSERT_EQ(file.write(QByteArray(1, static_cast<char>(stored[200] ^ 0x5a))), 1);
    file.close();

    clickRow(grid(), 1);
    QStringList seen;
    {
        FileGrowthLimit limit(100);
        seen = run([this] { part<QPushButton>(*form, "Re_delete")->click(); },
                   {ModalAnswerer::pressOk()});
    }
    ASSERT_EQ(seen.size(), 1) << seen.join("\n").toStdString();
    EXPECT_TRUE(seen[0].contains(QStringLiteral("保存"))) << seen[0].toStdString();
    ASSERT_TRUE(runUntil([&] { return lock().isLocked(); }));
    expectLocked();

    // The altered file is refused; put back, it unlocks to the rows before the delete.
    unlockWith(QString::fromUtf8(TableDir::kPassword));
    EXPECT_TRUE(lock().isLocked());
    EXPECT_FALSE(view().errorLabel->text().isEmpty());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(stored), stored.size());
    file.close();
    unlockWith(QString::fromUtf8(TableDir::kPassword));
    EXPECT_FALSE(lock().isLocked());
    EXPECT_FALSE(dir.table().isLost());
    EXPECT_EQ(shownNames(), namesOf(kThree));
}

// Work that lets events through a progress box holds the table under its feet: the lock
// cancels it, waits for the box to go (the work unwinding), then comes by itself. A box
// not yet shown counts as much as a shown one.
TEST_F(ProgramLockTest, CancelsWorkShowingProgressAndLocksOnceItIsGone) {
    start(kThree);
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        auto progress = std::make_unique<QProgressDialog>(QStringLiteral("作業中"), QString(), 0,
                                                          100, form.get());
        progress->setWindowModality(Qt::ApplicationModal);
        if (shown) progress->show();
        lock().lock();
        QApplication::processEvents();
        EXPECT_TRUE(progress->wasCanceled());
        EXPECT_FALSE(lock().isLocked());
        EXPECT_TRUE(dir.table().isOpen());
        EXPECT_EQ(shownNames(), namesOf(kThree));

        progress.reset();
        EXPECT_TRUE(runUntil([&] { return lock().isLocked(); }));
        expectLocked();
        unlockWith(QString::fromUtf8(TableDir::kPassword));
        ASSERT_FALSE(lock().isLocked());
    }
}

// ---- automatic lock ----

// Nobody touches the program while the change form is open: it locks by itself.
TEST_F(ProgramLockTest, IdleTimeoutLocksWithTheChangeFormOpen) {
    start(kThree);
    clickRow(grid(), 1);
    lock().autoLock().setIdleTimeoutMs(150);
    const QStringList seen = run([&] { part<QPushButton>(*form, "Henkou")->click(); },
                                 {editinput::on<ChangeAccountDialog>([](ChangeAccountDialog* f) {
                                     typeKeys(f->UserID, "changed");
                                 })});
    EXPECT_EQ(seen, QStringList{kChangeForm});
    expectLocked();
    EXPECT_EQ(dir.rows(), kThree);

    // The next idle period does not lock again what is locked, and unlocking restarts it.
    unlockWith(QString::fromUtf8(TableDir::kPassword));
    EXPECT_FALSE(lock().isLocked());
    EXPECT_TRUE(runUntil([&] { return lock().isLocked(); }));
    expectLocked();
}

}  // namespace
