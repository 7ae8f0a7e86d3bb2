/*
 * Starts the program in different surroundings and checks what the user then finds: the rows and
 * their order, the paths in use, the state of the commands and the saved settings. Most tests let
 * the fixture build a table and open the window on it. The first-run and unreadable-file tests run
 * UnlockFlow first and then open the window on whatever table state it left, which is the order of
 * a real start. The installed-program and closing tests build the window themselves, as they need
 * other folders or several windows. Dialogs are answered by a ModalAnswerer set up beforehand,
 * because a modal dialog holds up the call that opens it.
 */
#include <sys/stat.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>

#include "store/ProgramFolders.h"
#include "store/Query.h"
#include "store/TableFile.h"
#include "support/gui/AppFixture.h"
#include "support/gui/ModalAnswerer.h"
#include "unlock/NewPasswordDialog.h"
#include "unlock/UnlockFlow.h"

namespace {

using Startup = AppFixture;

TEST_F(Startup, ListsEveryRowSortedWithRecordCommandsDisabled) {
    // The rows go in out of order, with "Apple" before "apple". The expected list has them the
    // other way round, so names that differ only in case are ordered by a rule and not by
    // insertion.
    start({named("banana"), named("あさひ"), named("Apple"), named("漢字"), named("apple")});
    // The Japanese order: letters without regard to case, then kana, then kanji.
    EXPECT_EQ(shownNames(),
              (std::vector<std::string>{"apple", "Apple", "banana", "あさひ", "漢字"}));
    // Compares addresses: the tabs and the data source have to point at the same query object, or
    // the grid and the tab would show different rows.
    EXPECT_EQ(form->indexTabs().currentQuery(), &module->All);
    EXPECT_EQ(module->Data.dataSet(), &module->All);
    EXPECT_EQ(part<TabControl>(*form, "ListTab")->tabIndex(), 0);
    EXPECT_EQ(part<TabControl>(*form, "ListTab")->tabText(0), QStringLiteral("全て表示"));
    EXPECT_TRUE(part<QRadioButton>(*form, "Jap")->isChecked());
    EXPECT_FALSE(part<QRadioButton>(*form, "Eng")->isChecked());
    for (const char* name : {"Henkou", "Re_delete", "HP_Jump", "Mail_Send", "N7"})
        EXPECT_FALSE(part<QWidget>(*form, name)->isEnabled()) << name;
    EXPECT_FALSE(part<QAction>(*form, "N6")->isEnabled());
    EXPECT_FALSE(part<QAction>(*form, "Delete1")->isEnabled());
    EXPECT_FALSE(part<QAction>(*form, "N3")->isEnabled());
    EXPECT_TRUE(part<QPushButton>(*form, "Tuika")->isEnabled());
}

TEST_F(Startup, PathsComeFromTheProgramFile) {
    start();
    const QString dirPath = QString::fromStdString(dir.dir());
    EXPECT_EQ(form->exePath(), QString::fromStdString(dir.exePath()));
    EXPECT_EQ(form->indexTabs().tableFolder(), dirPath);
    EXPECT_EQ(form->settings().iniPath(), dirPath + "tesk.ini");
    EXPECT_EQ(module->All.databaseName(), dir.tablePath());
    // absolutePath() drops the trailing slash that dir() has, so it is put back for the
    // comparison.
    EXPECT_EQ(part<QFileDialog>(*form, "Save")->directory().absolutePath() + "/", dirPath);
}

// An installed program: the table in the user's data folder, the settings in the user's
// configuration folder, made 0700 when the window first writes them; the title names no
// file for that default table, and nothing is left beside the program.
TEST_F(Startup, AnInstalledProgramKeepsTableAndSettingsInTheUsersFolders) {
    const std::string bin = dir.dir() + "bin/";
    const std::string home = dir.dir() + "home";
    std::filesystem::create_directory(bin);
    const ProgramFolders folders = ProgramFolders::choose({bin}, {home, "", ""});
    ASSERT_FALSE(folders.portable());
    // The folder has to exist before the table can be created in it.
    folders.makeTableFolder();
    dir.createTableAt(folders.tablePath(), {named("alpha")});
    // The helper's hold on the new table is let go first, so that the OpenTable made next can take
    // the same path.
    dir.tableAt(folders.tablePath()).release();
    auto table = std::make_unique<OpenTable>(folders.tablePath());
    table->unlock(TableDir::kPassword);

    module = std::make_unique<AccountModule>();
    // The window takes over the table, so the local pointer is empty from here on. The program
    // path only names a file in bin; none is created, which lets the last check expect bin to be
    // empty.
    form = std::make_unique<MainWindow>(*module, QString::fromStdString(bin + "vantry"), folders,
                                        std::move(table));
    form->show();
    QApplication::processEvents();
    EXPECT_EQ(shownNames(), std::vector<std::string>{"alpha"});
    EXPECT_EQ(form->windowTitle(), QStringLiteral("パスワード管理"));
    EXPECT_EQ(form->indexTabs().tableFolder(), QString::fromStdString(folders.tableFolder()));
    EXPECT_EQ(form->settings().iniPath(), QString::fromStdString(folders.settingsPath()));

    // The first run's settings file is there already, in a folder only the user reaches.
    const std::string config = home + "/.config/vantry";
    struct stat st {};
    ASSERT_EQ(::stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::is_regular_file(config + "/tesk.ini"));
    part<QComboBox>(*form, "ClipboardCB")->setCurrentIndex(2);
    form->close();
    std::ifstream in(config + "/tesk.ini", std::ios::binary);
    const std::string ini(std::istreambuf_iterator<char>(in), {});
    // The search includes the line ends on both sides, so a longer key or a value such as 20 would
    // not match.
    EXPECT_NE(ini.find("\r\nCBDef=2\r\n"), std::string::npos) << ini;
    EXPECT_TRUE(std::filesystem::is_empty(bin));
}

TEST_F(Startup, FirstRunCreatesAnEmptyTable) {
    // The start-up flow asks for a new master password and creates the table.
    const QString password = QStringLiteral("初めての鍵 42");
    ModalAnswerer answers({[&](QWidget* modal) {
        auto* dialog = qobject_cast<NewPasswordDialog*>(modal);
        // A failed ASSERT inside the lambda leaves only the lambda; the test itself goes on.
        ASSERT_NE(dialog, nullptr);
        dialog->passwordBox->setText(password);
        dialog->repeatBox->setText(password);
        dialog->okButton->click();
    }});
    ASSERT_EQ(UnlockFlow::run(dir.table(), nullptr, TableDir::cheap()),
              UnlockFlow::Outcome::Opened);
    startWithoutTable();
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir.tablePath())));
    // Compares all the permission bits, so any access for group or others fails.
    EXPECT_EQ(std::filesystem::status(dir.tablePath()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(module->All.active());
    EXPECT_EQ(module->All.recordCount(), 0);
    // The window is taken down before the table it works on is closed.
    TearDown();
    dir.table().close();
}

TEST_F(Startup, AnUnreadableTableIsReportedAndNeverReplaced) {
    const std::string junk = "this is not a table file, and it must stay exactly like this";
    std::ofstream(dir.tablePath(), std::ios::binary) << junk;
    ModalAnswerer answers({ModalAnswerer::pressOk()});
    // The start-up flow says why it cannot open the file; the window then opens with an
    // empty list, without a second message.
    EXPECT_EQ(UnlockFlow::run(dir.table(), nullptr, TableDir::cheap()),
              UnlockFlow::Outcome::Failed);
    startWithoutTable();
    // Counted after the window has opened, so a second message from the window would show here.
    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_TRUE(answers.seen()[0].contains(QString::fromStdString(dir.tablePath())))
        << answers.seen()[0].toStdString();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(module->All.active());
    EXPECT_EQ(grid()->model()->rowCount(), 0);
    // The rest of the opening sequence ran: a first run's settings choose the name.
    EXPECT_EQ(part<QComboBox>(*form, "ClipboardCB")->currentIndex(), 0);
    // The file must still hold the same bytes after both the failed unlock and the opened window.
    std::ifstream in(dir.tablePath(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junk);
}

TEST_F(Startup, EveryWayOfClosingSavesTheSettingsAndCloses) {
    // The button, the menu action and the window's own close have to end in the same save.
    const std::vector<std::pair<const char*, std::function<void(MainWindow&)>>> ways = {
        {"閉じる", [](MainWindow& f) { part<QPushButton>(f, "Tojiru")->click(); }},
        {"終了(&X)", [](MainWindow& f) { part<QAction>(f, "Exit1")->trigger(); }},
        {"close box or Alt+F4", [](MainWindow& f) { f.close(); }},
    };
    for (const auto& [way, closeIt] : ways) {
        // Each way gets its own folder, data and window, so the settings saved by one cannot
        // satisfy the check of the next. The window is declared last and therefore destroyed
        // first, before the data it refers to.
        TableDir run;
        run.createTable();
        AccountModule data;
        MainWindow window(data, QString::fromStdString(run.exePath()));
        window.show();
        // Index 2 is not the first-run choice of 0, so finding it in the file shows that the close
        // saved the current state.
        part<QComboBox>(window, "ClipboardCB")->setCurrentIndex(2);
        closeIt(window);
        EXPECT_FALSE(window.isVisible()) << way;
        std::ifstream in(run.dir() + "tesk.ini", std::ios::binary);
        const std::string ini(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(ini.find("\r\nCBDef=2\r\n"), std::string::npos) << way << ": " << ini;
    }
}

TEST_F(Startup, EnterAtStartOpensTheAddForm) {
    start({named("a1")});
    // Qt reports a focus widget only for the active window, so the form is made active before the
    // focus is checked.
    QApplication::setActiveWindow(form.get());
    EXPECT_EQ(QApplication::focusWidget(), part<DBNavigator>(*form, "DBNavi"));
    // Closes the add form as soon as it opens. sendEvent() is synchronous, so without this the key
    // press would not return.
    ModalAnswerer answers({[](QWidget* modal) { modal->close(); }});
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(part<DBNavigator>(*form, "DBNavi"), &enter);
    ASSERT_EQ(answers.seen().size(), 1);
    EXPECT_EQ(answers.seen()[0], QStringLiteral("データ登録"));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(Startup, NavigatorMovesTheCurrentRow) {
    start({named("a1"), named("a2"), named("a3")});
    // Record numbers start at 0, so the three rows are 0, 1 and 2. The clicks below go from 0 to
    // 2, 1, 0 and then 1, which is "a2". The buttons that lead past an end are disabled at that
    // end.
    EXPECT_EQ(module->All.recNo(), 0);
    const DBNavigator* navigator = part<DBNavigator>(*form, "DBNavi");
    EXPECT_FALSE(navigator->nbFirst->isEnabled());
    navigator->nbLast->click();
    EXPECT_EQ(module->All.recNo(), 2);
    EXPECT_EQ(grid()->currentIndex().row(), 2);
    EXPECT_FALSE(navigator->nbNext->isEnabled());
    navigator->nbPrior->click();
    EXPECT_EQ(module->All.recNo(), 1);
    navigator->nbFirst->click();
    EXPECT_EQ(module->All.recNo(), 0);
    navigator->nbNext->click();
    EXPECT_EQ(module->All.field(0).asString(), "a2");
}

}  // namespace
