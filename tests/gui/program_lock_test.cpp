#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <functional>
#include <memory>

#include "container/TableFileError.h"
#include "edit/AddAccountDialog.h"
#include "edit/ChangeAccountDialog.h"
#include "edit/RecordCommands.h"
#include "edit_input.h"
#include "exchangeui/TextExchange.h"
#include "lockscreen/AutoLock.h"
#include "lockscreen/LockView.h"
#include "lockscreen/ProgramLock.h"
#include "store/Query.h"
#include "store/TableFile.h"
#include "support/FileGrowthLimit.h"
#include "support/gui/AppFixture.h"
#include "widgets/ErrorDisplay.h"

namespace {

using editinput::clickRow;
using editinput::commitText;
using editinput::later;
using editinput::pressKey;
using editinput::typeKeys;
using Answer = ModalAnswerer::Answer;

const std::vector<Account> kThree = {
    {"Alpha", "ua", "pa", "", "", ""},
    {"Beta", "ub", "pb", "http://b.example/", "b@example.jp", "memo"},
    {"Gamma", "ug", "pg", "", "", ""},
};
const QString kAddForm = QStringLiteral("データ登録");
const QString kChangeForm = QStringLiteral("データ変更");
const QString kWarning =
    QStringLiteral("警告|ソフトウェア名が入力されていません\n入力必須項目です");
const QString kDeleteQuestion = QStringLiteral("確認|ﾚｺｰﾄﾞを削除してもよいですか？");
const QString kImportQuestion = QStringLiteral(
    "上書き確認|現在アプリで使用しているDBを削除して開きますか?\n"
    "現在使用中のDBに追加して開く場合は『いいえ』を押してください。");

bool runUntil(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

class ProgramLockTest : public AppFixture {
  protected:
    ProgramLock& lock() const { return form->programLock(); }
    LockView& view() const { return lock().view(); }

    // An answer that asks for the lock from the event loop, as the idle timer or the
    // menu does, while the dialog's exec() runs.
    Answer lockNow() {
        return [this](QWidget*) { later([this] { lock().requestLock(); }); };
    }

    // Runs a command as a click does, its dialogs answered in turn; returns what they
    // showed.
    QStringList run(const std::function<void()>& command, std::vector<Answer> answers) {
        ModalAnswerer answerer(std::move(answers));
        errordisplay::guarded(form.get(), command);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        return answerer.seen();
    }

    void expectLocked() {
        EXPECT_TRUE(lock().isLocked());
        EXPECT_FALSE(dir.table().isOpen());
        EXPECT_EQ(grid()->model()->rowCount(), 0);
        EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(" (ロック中)")))
            << form->windowTitle().toStdString();
        EXPECT_TRUE(view().isVisible());
        EXPECT_EQ(view().geometry(), form->centralWidget()->rect());
        EXPECT_EQ(view().pathLabel->text(), QString::fromStdString(dir.tablePath()));
        for (const char* name : {"Tuika", "DBG", "Jap", "ListTab"})
            EXPECT_FALSE(part<QWidget>(*form, name)->isEnabled()) << name;
        for (const char* name : {"N5", "N2", "P1", "Var", "LockAction"})
            EXPECT_FALSE(part<QAction>(*form, name)->isEnabled()) << name;
        EXPECT_TRUE(part<QAction>(*form, "Exit1")->isEnabled());
        EXPECT_EQ(part<QLineEdit>(*form, "ClipBD")->text(), "");
    }

    // Types a password into the lock view and asks to unlock.
    void unlockWith(const QString& password, bool byReturn = false) {
        commitText(view().passwordBox, password);
        if (byReturn)
            pressKey(view().passwordBox, Qt::Key_Return);
        else
            view().unlockButton->click();
    }
};

// ---- dialogs open when the lock comes ----

struct OpenDialogs {
    const char* name;
    std::function<void(MainWindow&)> command;
    // The answers to the dialogs in turn; nullptr leaves a dialog as it opened.
    std::function<std::vector<Answer>(const TableDir&)> answers;
    // What the dialogs showed: titles, then the text of a message box.
    std::function<QStringList(MainWindow&)> seen;
};

void PrintTo(const OpenDialogs& c, std::ostream* out) {
    *out << c.name;
}

class LockWithDialogs : public ProgramLockTest, public testing::WithParamInterface<OpenDialogs> {};

// Every dialog closes without storing, nothing else is shown, and the program is locked
// with nothing left holding the decrypted table; the right password shows the rows stored
// before.
TEST_P(LockWithDialogs, ClosesThemStoresNothingAndUnlocksToTheStoredRows) {
    const OpenDialogs& c = GetParam();
    start(kThree);
    dir.refuseInsertsOf("Refused");
    clickRow(grid(), 1);
    const QString title = form->windowTitle();
    std::weak_ptr<TableFile> table = dir.table().table();

    // The last dialog to open is left open, and the lock comes while it is up.
    std::vector<Answer> answers = c.answers ? c.answers(dir) : std::vector<Answer>{};
    if (answers.empty()) answers.push_back(nullptr);
    answers.back() = [step = answers.back(), locking = lockNow()](QWidget* modal) {
        if (step) step(modal);
        locking(modal);
    };
    const QStringList seen = run([&] { c.command(*form); }, std::move(answers));

    EXPECT_EQ(seen, c.seen(*form));
    expectLocked();
    EXPECT_TRUE(table.expired()) << "something still holds the decrypted table";
    EXPECT_EQ(dir.rows(), kThree);
    for (Query* q : form->indexTabs().japaneseQueries()) EXPECT_FALSE(q->active());

    unlockWith(QString::fromUtf8(TableDir::kPassword));
    EXPECT_FALSE(lock().isLocked());
    EXPECT_EQ(form->windowTitle(), title);
    EXPECT_FALSE(view().isVisible());
    EXPECT_EQ(shownNames(), namesOf(kThree));
    EXPECT_TRUE(module->All.active());
    EXPECT_FALSE(module->All.updatesPending());
    EXPECT_TRUE(part<QPushButton>(*form, "Tuika")->isEnabled());
    EXPECT_TRUE(part<QAction>(*form, "LockAction")->isEnabled());
    EXPECT_EQ(dir.rows(), kThree);
}

QStringList just(const QString& what) {
    return {what};
}

// Types path into the file dialog and accepts it, as a user does.
Answer choose(const QString& path) {
    return [path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
        for (auto* list : dialog->findChildren<QAbstractItemView*>()) list->clearSelection();
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(path);
        static_cast<QDialog*>(dialog)->accept();
    };
}

QString importFile(const TableDir& dir) {
    const QString path = QString::fromStdString(dir.dir()) + QStringLiteral("import.txt");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write("Imported,id,pw,,,,\r\n");
    return path;
}

const OpenDialogs kOpenDialogs[] = {
    {"ChangeFormWithATypedEdit", [](MainWindow& w) { part<QPushButton>(w, "Henkou")->click(); },
     [](const TableDir&) {
         return std::vector<Answer>{editinput::on<ChangeAccountDialog>([](ChangeAccountDialog* f) {
             typeKeys(f->SoftName, "X");
             typeKeys(f->UserID, "changed");
             EXPECT_EQ(f->SoftName->text(), "BetaX");
         })};
     },
     [](MainWindow&) { return just(kChangeForm); }},
    {"ChangeFormWithAWarningOverIt", [](MainWindow& w) { part<QPushButton>(w, "Henkou")->click(); },
     [](const TableDir&) {
         return std::vector<Answer>{editinput::on<ChangeAccountDialog>([](ChangeAccountDialog* f) {
                                        editinput::clearByKeys(f->SoftName);
                                        typeKeys(f->UserID, "changed");
                                        later([f] { f->Henkou->click(); });
                                    }),
                                    nullptr};
     },
     [](MainWindow&) {
         return QStringList{kChangeForm, kWarning};
     }},
    {"AddFormWithATypedRow", [](MainWindow& w) { part<QPushButton>(w, "Tuika")->click(); },
     [](const TableDir&) {
         return std::vector<Answer>{editinput::on<AddAccountDialog>([](AddAccountDialog* f) {
             typeKeys(f->SoftName, "Delta");
             typeKeys(f->Passwd, "secret");
         })};
     },
     [](MainWindow&) { return just(kAddForm); }},
    // The store failed: the new row waits in the cache under the error box.
    {"AddFormWithAnEngineErrorOverIt",
     [](MainWindow& w) { part<QPushButton>(w, "Tuika")->click(); },
     [](const TableDir&) {
         return std::vector<Answer>{editinput::on<AddAccountDialog>([](AddAccountDialog* f) {
                                        typeKeys(f->SoftName, "Refused");
                                        later([f] { f->Toroku->click(); });
                                    }),
                                    nullptr};
     },
     [](MainWindow&) {
         return QStringList{kAddForm, ModalAnswerer::errorBox(QStringLiteral("Refused refused"))};
     }},
    {"DeleteQuestion", [](MainWindow& w) { w.recordCommands().confirmAndDeleteAccount(); }, nullptr,
     [](MainWindow&) { return just(kDeleteQuestion); }},
    {"AboutBox", [](MainWindow& w) { part<QAction>(w, "Var")->trigger(); }, nullptr,
     [](MainWindow&) { return just(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報")); }},
    {"ImportFileDialog", [](MainWindow& w) { part<QAction>(w, "N2")->trigger(); }, nullptr,
     [](MainWindow& w) { return just(part<QFileDialog>(w, "Load")->windowTitle()); }},
    {"ImportQuestion", [](MainWindow& w) { part<QAction>(w, "N2")->trigger(); },
     [](const TableDir& dir) {
         return std::vector<Answer>{choose(importFile(dir)), nullptr};
     },
     [](MainWindow& w) {
         return QStringList{part<QFileDialog>(w, "Load")->windowTitle(), kImportQuestion};
     }},
};

INSTANTIATE_TEST_SUITE_P(Open, LockWithDialogs, testing::ValuesIn(kOpenDialogs),
                         [](const testing::TestParamInfo<OpenDialogs>& info) {
                             return std::string(info.param.name);
                         });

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
    const char* const actions[] = {"N2",    "N3", "P1",      "LockAction",    "Exit1",
                                   "N5",    "N6", "Delete1", "ShowPasswords", "HPGo1",
                                   "Mail1", "Var"};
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
// waits for it to end, then comes by itself.
TEST_F(ProgramLockTest, WaitsForWorkShowingProgress) {
    start(kThree);
    auto progress =
        std::make_unique<QProgressDialog>(QStringLiteral("作業中"), QString(), 0, 100, form.get());
    progress->setWindowModality(Qt::ApplicationModal);
    progress->show();
    lock().lock();
    QApplication::processEvents();
    EXPECT_FALSE(lock().isLocked());
    EXPECT_TRUE(dir.table().isOpen());
    EXPECT_EQ(shownNames(), namesOf(kThree));

    progress.reset();
    EXPECT_TRUE(runUntil([&] { return lock().isLocked(); }));
    expectLocked();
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
    EXPECT_EQ(seen, just(kChangeForm));
    expectLocked();
    EXPECT_EQ(dir.rows(), kThree);

    // The next idle period does not lock again what is locked, and unlocking restarts it.
    unlockWith(QString::fromUtf8(TableDir::kPassword));
    EXPECT_FALSE(lock().isLocked());
    EXPECT_TRUE(runUntil([&] { return lock().isLocked(); }));
    expectLocked();
}

}  // namespace
