#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QStyle>

#include "app/AboutDialog.h"
#include "app/ChangesElsewhere.h"
#include "app/WindowSettings.h"
#include "backupui/RestoreBackupDialog.h"
#include "browse/IndexTabs.h"
#include "browse/RecordCommandState.h"
#include "browse/SearchBox.h"
#include "browse/TabCaptions.h"
#include "clip/ClipboardAndLinks.h"
#include "clip/ClipboardGuard.h"
#include "clip/DesktopUrlOpener.h"
#include "dbctrl/DBGridModel.h"
#include "edit/RecordCommands.h"
#include "exchangeui/TextExchange.h"
#include "lockscreen/ProgramLock.h"
#include "memory/StackWipe.h"
#include "store/AccountModule.h"
#include "store/AutomaticBackups.h"
#include "store/OpenTable.h"
#include "store/ProgramFoldersError.h"
#include "store/Query.h"
#include "ui_MainWindow.h"
#include "unlock/MasterPasswordChange.h"
#include "widgets/CloseBoxOnly.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/FirstShow.h"
#include "widgets/StartupTimes.h"

// Pictures live in the window library, which the program links statically.
static void initResources() {
    Q_INIT_RESOURCE(resources);
}

MainWindow::MainWindow(AccountModule& module, const QString& exePath,
                       std::unique_ptr<OpenTable> table, QWidget* parent)
    : MainWindow(module, exePath, ProgramFolders::forProgram(exePath.toStdString()),
                 std::move(table), parent) {}

MainWindow::MainWindow(AccountModule& module, const QString& exePath, ProgramFolders folders,
                       std::unique_ptr<OpenTable> table, QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::MainWindow>()),
      module_(module),
      exePath_(exePath),
      folders_(std::move(folders)),
      opener_(std::make_unique<DesktopUrlOpener>()),
      settings_(std::make_unique<WindowSettings>(QString::fromStdString(folders_.settingsPath()))),
      backups_(std::make_shared<AutomaticBackups>()),
      table_(table ? std::move(table) : std::make_unique<OpenTable>(folders_.tablePath())) {
    table_->useBackups(backups_);
    initResources();
    ui_->setupUi(this);
    ui_->ListTab->replaceTabs(japaneseTabCaptions());
    // A fixed window with only a close box.
    CloseBoxOnly::apply(this, Qt::Window);
    // The controls of old and one row below them for the search box.
    ui_->centralwidget->setFixedSize(632, 415);
    setFixedSize(632, 415 + ui_->Main_Menu->sizeHint().height());
    move(192, 107);

    ui_->Tojiru->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ui_->Label->adjustSize();
    QPalette blue = ui_->ClipboardCB->palette();
    blue.setColor(QPalette::Text, Qt::blue);
    blue.setColor(QPalette::ButtonText, Qt::blue);
    ui_->ClipboardCB->setPalette(blue);
    ui_->ClipboardCB->setCurrentIndex(-1);

    const QList<QAction*> copyItems = createGridMenu();
    createFileDialogs();
    createShowPasswordsItem();
    clipboard_ = new ClipboardGuard(this);

    tabs_ = new IndexTabs(module_, *ui_->ListTab, *ui_->Jap, this);
    recordState_ = std::make_unique<RecordCommandState>(
        *tabs_, QList<QWidget*>{ui_->Henkou, ui_->Re_delete, ui_->HP_Jump, ui_->Mail_Send, ui_->N7},
        QList<QAction*>{ui_->N6, ui_->Delete1, ui_->N3}, ui_->ClipBD);
    records_ = std::make_unique<RecordCommands>(*tabs_, *recordState_, this, *clipboard_);
    clip_ = std::make_unique<ClipboardAndLinks>(*tabs_, *recordState_, this, ui_->ClipboardCB,
                                                ui_->ClipBD, copyItems, *opener_, *clipboard_);
    exchange_ = std::make_unique<TextExchange>(*tabs_, this, save_, load_,
                                               [this](std::unique_ptr<OpenTable> table) {
                                                   replaceTable(std::move(table));
                                                   updateWindowTitle();
                                               });
    new SearchBox(*tabs_, *ui_->Search, *this);
    elsewhere_ = new ChangesElsewhere(*this, *tabs_, [this] { return table_.get(); });
    connectCommands();
    createLockItem();

    new FirstShow(this, [this] { open(); });
}

MainWindow::~MainWindow() = default;

QList<QAction*> MainWindow::createGridMenu() {
    popup_ = new QMenu(this);
    popup_->setObjectName("PopupM");
    const auto item = [this](const char* name, const QString& caption, int position) {
        QAction* action = popup_->addAction(caption);
        action->setObjectName(name);
        action->setData(position);
        return action;
    };
    const QList<QAction*> items = {
        item("ID", QStringLiteral("ユーザーIDをコピー"), 1),
        item("Pass", QStringLiteral("パスワードをコピー"), 2),
        item("URL", QStringLiteral("URLをコピー"), 3),
        item("Mail", QStringLiteral("メールアドレスをコピー"), 4),
    };
    ui_->DBG->setPopupMenu(popup_);
    return items;
}

void MainWindow::createShowPasswordsItem() {
    showPasswords_ = new QAction(QStringLiteral("パスワードを表示(&P)"), this);
    showPasswords_->setObjectName("ShowPasswords");
    showPasswords_->setCheckable(true);
    showPasswords_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    ui_->Edit1->addSeparator();
    ui_->Edit1->addAction(showPasswords_);
    connect(showPasswords_, &QAction::toggled, this, [this](bool shown) {
        ui_->DBG->gridModel()->setPasswordsShown(shown);
        options_.showPasswords = shown;
    });
}

void MainWindow::createLockItem() {
    lock_ = std::make_unique<ProgramLock>(static_cast<LockScreenHost&>(*this));
    lockAction_ = new QAction(QStringLiteral("ロック(&L)"), this);
    lockAction_->setObjectName("LockAction");
    lockAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    ui_->N1->insertAction(ui_->Exit1, lockAction_);
    connect(lockAction_, &QAction::triggered, lock_.get(), &ProgramLock::requestLock);
    // A copied password does not outlive the lock on the clipboard.
    connect(lock_.get(), &ProgramLock::lockedChanged, this, [this](bool locked) {
        if (locked) clipboard_->clearIfOurs();
        updateTableCommands();
    });
}

void MainWindow::createFileDialogs() {
    save_ = new QFileDialog(this);
    save_->setObjectName("Save");
    save_->setAcceptMode(QFileDialog::AcceptSave);
    save_->setNameFilter(QStringLiteral("TEXTファイル(*.txt)"));
    save_->setOption(QFileDialog::DontConfirmOverwrite);
    load_ = new QFileDialog(this);
    load_->setObjectName("Load");
    load_->setAcceptMode(QFileDialog::AcceptOpen);
    load_->setFileMode(QFileDialog::AnyFile);
    load_->setNameFilter(QStringLiteral("DBファイル(*.db)"));
}

void MainWindow::connectCommands() {
    // Each command runs guarded: an error ends it and is shown in the error box. A write
    // whose failed save lost the table leaves the window locked.
    const auto on = [this](auto* sender, auto signal, auto command) {
        connect(sender, signal, this, [this, command] {
            errordisplay::guarded(this, command);
            lock_->lockIfTableLost();
            updateTableCommands();
            tellBackupProblem();
            elsewhere_->afterCommand();
        });
    };
    RecordCommands* records = records_.get();
    ClipboardAndLinks* clip = clip_.get();
    TextExchange* exchange = exchange_.get();
    IndexTabs* tabs = tabs_;
    on(ui_->Tojiru, &QPushButton::clicked, [this] { close(); });
    on(ui_->Exit1, &QAction::triggered, [this] { close(); });
    on(ui_->Tuika, &QPushButton::clicked, [records] { records->addAccount(); });
    on(ui_->Henkou, &QPushButton::clicked, [records] { records->changeAccount(); });
    on(ui_->Re_delete, &QPushButton::clicked, [records] { records->deleteAccount(); });
    on(ui_->DBG, &DBGrid::deleteRequested, [records] { records->confirmAndDeleteAccount(); });
    on(ui_->HP_Jump, &QPushButton::clicked, [clip] { clip->openHomepage(); });
    on(ui_->Mail_Send, &QPushButton::clicked, [clip] { clip->startMail(); });
    on(ui_->DBG, &DBGrid::cellClicked, [clip] { clip->copyChosenField(); });
    on(ui_->ListTab, &TabControl::changed, [tabs] { tabs->showIndexTab(); });
    // The shown tab, clicked during a search, ends it too.
    on(ui_->ListTab, &TabControl::shownTabClicked, [tabs] {
        if (tabs->searching()) tabs->showIndexTab();
    });
    on(ui_->N2, &QAction::triggered, [exchange] { exchange->importText(); });
    on(ui_->N3, &QAction::triggered, [exchange] { exchange->exportText(); });
    on(ui_->P1, &QAction::triggered, [exchange] { exchange->openOtherTable(); });
    on(ui_->ChangeMasterPassword, &QAction::triggered,
       [this] { MasterPasswordChange::run(*table_, this, newKeyCost_); });
    on(ui_->RestoreBackup, &QAction::triggered, [this] { restoreBackup(); });
    on(ui_->Var, &QAction::triggered, [this] { showAbout(); });
    // A menu item that duplicates a button clicks it.
    connect(ui_->N5, &QAction::triggered, ui_->Tuika, &QPushButton::click);
    connect(ui_->N6, &QAction::triggered, ui_->Henkou, &QPushButton::click);
    connect(ui_->Delete1, &QAction::triggered, ui_->Re_delete, &QPushButton::click);
    connect(ui_->HPGo1, &QAction::triggered, ui_->HP_Jump, &QPushButton::click);
    connect(ui_->Mail1, &QAction::triggered, ui_->Mail_Send, &QPushButton::click);
    // A radio button's click is raised only when it becomes checked.
    connect(ui_->Jap, &QRadioButton::toggled, this, [this, tabs](bool checked) {
        if (checked) errordisplay::guarded(this, [tabs] { tabs->showJapaneseTabs(); });
    });
    connect(ui_->Eng, &QRadioButton::toggled, this, [this, tabs](bool checked) {
        if (checked) errordisplay::guarded(this, [tabs] { tabs->showEnglishTabs(); });
    });
    connect(popup_, &QMenu::triggered, this, [this, clip](QAction* action) {
        errordisplay::guarded(this, [&] { clip->copyPopupField(action); });
    });
}

// The opening sequence.
void MainWindow::open() {
    ui_->DBG->setDataSource(&module_.Data);
    ui_->DBNavi->setDataSource(&module_.Data);
    tabs_->start(QString::fromStdString(folders_.tableFolder()), table_.get());
    // The start-up flow has opened the table file or said why it could not; without
    // it the list stays empty and the user may open another table file.
    if (table_->isOpen()) {
        tabs_->show(&module_.All);
        StartupTimes::program().markFirstPaint(ui_->DBG->viewport(),
                                               StartupTimes::Mark::GridPainted);
    }

    // Beside the program when it is portable; an installed program's table folder is
    // hidden, so the text files start in the user's home.
    const QString start =
        folders_.portable() ? QString::fromStdString(folders_.tableFolder()) : QDir::homePath();
    save_->setDirectory(start);
    load_->setDirectory(start);
    // A first run writes the settings file here. A folder that cannot be made shows as
    // the file that cannot be made.
    try {
        folders_.makeSettingsFolder();
    } catch (const ProgramFoldersError&) {
    }
    setOptions(settings_->restore(this, ui_->ClipboardCB));
    updateTableCommands();
    StartupTimes::program().mark(StartupTimes::Mark::RowsLoaded);
    if (table_->isOpen()) elsewhere_->unlocked();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A settings file that cannot be written must not keep the user from closing: the
    // error is shown once and the window closes without saving.
    errordisplay::guarded(this, [this] {
        folders_.makeSettingsFolder();
        settings_->save(this, ui_->ClipboardCB, options_);
    });
    // A copy left on the clipboard goes with the program, unless the user replaced it.
    clipboard_->clearIfOurs();
    event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A focused push button takes Enter itself; anywhere else 追加 is the default.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
        } else if (ui_->Tuika->isEnabled()) {
            ui_->Tuika->click();
        }
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::setUrlOpener(std::unique_ptr<UrlOpener> opener) {
    opener_ = std::move(opener);
    clip_->setUrlOpener(*opener_);
}

void MainWindow::replaceTable(std::unique_ptr<OpenTable> table) {
    if (!table) return;
    table->useBackups(backups_);
    std::unique_ptr<OpenTable> before = std::move(table_);
    table_ = std::move(table);
    tabs_->setTable(table_.get());
    updateTableCommands();
    if (table_->isOpen()) elsewhere_->unlocked();
}

void MainWindow::updateTableCommands() {
    // A locked window has its table closed.
    ui_->ChangeMasterPassword->setEnabled(table_->isOpen() && !table_->table()->readOnly());
}

void MainWindow::setOptions(const WindowOptions& options) {
    options_ = options;
    showPasswords_->setChecked(options_.showPasswords);
    clipboard_->setTimeoutMs(options_.clipboardClearSeconds * 1000);
    clipboard_->setSelectionUsed(options_.primarySelection);
    lock_->setIdleMinutes(options_.autoLockMinutes);
    backups_->setKeep(options_.backups);
}

void MainWindow::showAbout() {
    AboutDialog box(this, QString::fromStdString(folders_.tableFolder()),
                    QString::fromStdString(folders_.settingsFolder()));
    box.exec();
}

void MainWindow::restoreBackup() {
    RestoreBackupDialog box(
        table_->path(), [this](const TableFile& backup) { restoreTable(backup); }, this);
    box.exec();
}

void MainWindow::restoreTable(const TableFile& backup) {
    table_->restore(backup);
    // The queries still hold the table replaced: they let it go and the shown one opens
    // over the restored table.
    Query* shown = tabs_->currentQuery();
    module_.release();
    ui_->DBG->forgetPaintedCell();
    tabs_->show(shown ? shown : &module_.All);
}

void MainWindow::tellBackupProblem() {
    if (const auto problem = backups_->takeProblem())
        errordisplay::warn(this, QString::fromStdString(*problem) +
                                     QStringLiteral("\n変更はバックアップなしで保存されます。"));
}

void MainWindow::updateWindowTitle() {
    const QString title = QStringLiteral("パスワード管理");
    if (table_->path() == folders_.tablePath())
        setWindowTitle(title);
    else
        setWindowTitle(title + QStringLiteral(" - ") + QString::fromStdString(table_->path()));
}

QWidget& MainWindow::lockedArea() {
    return *ui_->centralwidget;
}

QString MainWindow::title() const {
    return windowTitle();
}

void MainWindow::setTitle(const QString& title) {
    setWindowTitle(title);
}

void MainWindow::rememberView() {
    lockedJapanese_ = ui_->Jap->isChecked();
    lockedTab_ = ui_->ListTab->tabIndex();
    // Setting the text, unlike clear(), also drops the box's undo history, which holds
    // the copied value character by character.
    ui_->ClipBD->setText(QString());
    // The view after unlocking is the tab: the search is not kept.
    const QSignalBlocker quiet(ui_->Search);
    ui_->Search->setText(QString());
}

void MainWindow::restoreView() {
    errordisplay::guarded(this, [this] {
        // Switching the set or the tab opens its query.
        if (ui_->Jap->isChecked() != lockedJapanese_) {
            if (lockedJapanese_)
                ui_->Jap->setChecked(true);
            else
                ui_->Eng->setChecked(true);
        }
        if (ui_->ListTab->tabIndex() != lockedTab_) ui_->ListTab->selectTab(lockedTab_);
        Query* shown = tabs_->currentQuery();
        if (shown && !shown->active()) tabs_->show(shown);
    });
    ui_->DBG->setFocus();
    if (table_->isOpen()) elsewhere_->unlocked();
}

void MainWindow::disableCommands(const QWidget& keep) {
    QList<QWidget*> controls;
    for (QWidget* w : ui_->centralwidget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != &keep) controls << w;
    QList<QAction*> commands = DisabledCommands::commandsOf(menuBar()->actions() + actions());
    // Closing the program reveals nothing.
    commands.removeAll(ui_->Exit1);
    disabled_.disable(controls, commands);
}

void MainWindow::restoreCommands() {
    disabled_.restore();
}

const OpenTable& MainWindow::shownTable() const {
    return *table_;
}

void MainWindow::releaseTable() {
    tabs_->endSearch();
    module_.release();
    table_->close();
    ui_->DBG->forgetPaintedCell();
    // Locals of the calls that showed and changed rows may still hold their texts.
    wipeUnusedStack();
}

void MainWindow::adoptTable(std::shared_ptr<TableFile> table) {
    table_->adopt(std::move(table));
}
