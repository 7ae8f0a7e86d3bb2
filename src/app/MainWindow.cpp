#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QStyle>

#include "app/AboutDialog.h"
#include "app/WindowSettings.h"
#include "browse/IndexTabs.h"
#include "browse/RecordCommandState.h"
#include "browse/TabCaptions.h"
#include "clip/ClipboardAndLinks.h"
#include "clip/ClipboardGuard.h"
#include "clip/DesktopUrlOpener.h"
#include "dbctrl/DBGridModel.h"
#include "edit/RecordCommands.h"
#include "exchangeui/TextExchange.h"
#include "lockscreen/ProgramLock.h"
#include "store/AccountModule.h"
#include "store/OpenTable.h"
#include "store/TableFileName.h"
#include "widgets/CloseBoxOnly.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/FirstShow.h"
#include "widgets/StartupTimes.h"

// Pictures live in the window library, which the program links statically.
static void initResources() {
    Q_INIT_RESOURCE(resources);
}

namespace {

QString directoryOf(const QString& file) {
    return QDir::toNativeSeparators(QFileInfo(file).absolutePath() + QDir::separator());
}

}  // namespace

MainWindow::MainWindow(AccountModule& module, const QString& exePath,
                       std::unique_ptr<OpenTable> table, QWidget* parent)
    : QMainWindow(parent),
      module_(module),
      exePath_(exePath),
      opener_(std::make_unique<DesktopUrlOpener>()),
      settings_(
          std::make_unique<WindowSettings>(directoryOf(exePath) + QStringLiteral("tesk.ini"))),
      table_(table ? std::move(table) : std::make_unique<OpenTable>(defaultTablePath(exePath))) {
    initResources();
    setupUi(this);
    ListTab->replaceTabs(japaneseTabCaptions());
    // A fixed window with only a close box.
    CloseBoxOnly::apply(this, Qt::Window);
    centralwidget->setFixedSize(632, 387);
    setFixedSize(632, 387 + Main_Menu->sizeHint().height());
    move(192, 107);

    Tojiru->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    Label->adjustSize();
    QPalette blue = ClipboardCB->palette();
    blue.setColor(QPalette::Text, Qt::blue);
    blue.setColor(QPalette::ButtonText, Qt::blue);
    ClipboardCB->setPalette(blue);
    ClipboardCB->setCurrentIndex(-1);

    createGridMenu();
    createFileDialogs();
    createShowPasswordsItem();
    clipboard_ = new ClipboardGuard(this);

    tabs_ = new IndexTabs(module_, *ListTab, *Jap, this);
    recordState_ = std::make_unique<RecordCommandState>(
        *tabs_, QList<QWidget*>{Henkou, Re_delete, HP_Jump, Mail_Send, N7},
        QList<QAction*>{N6, Delete1, N3}, ClipBD);
    records_ = std::make_unique<RecordCommands>(*tabs_, *recordState_, this);
    clip_ = std::make_unique<ClipboardAndLinks>(*tabs_, *recordState_, this, ClipboardCB, ClipBD,
                                                QList<QAction*>{ID, Pass, URL, Mail}, *opener_,
                                                *clipboard_);
    exchange_ = std::make_unique<TextExchange>(*tabs_, this, Save, Load,
                                               [this](std::unique_ptr<OpenTable> table) {
                                                   replaceTable(std::move(table));
                                                   updateWindowTitle();
                                               });
    connectCommands();

    lock_ = std::make_unique<ProgramLock>(*this);
    LockAction = new QAction(QStringLiteral("ロック(&L)"), this);
    LockAction->setObjectName("LockAction");
    LockAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    N1->insertAction(Exit1, LockAction);
    connect(LockAction, &QAction::triggered, lock_.get(), &ProgramLock::requestLock);
    // A copied password does not outlive the lock on the clipboard.
    connect(lock_.get(), &ProgramLock::lockedChanged, this, [this](bool locked) {
        if (locked) clipboard_->clearIfOurs();
    });

    new FirstShow(this, [this] { open(); });
}

MainWindow::~MainWindow() = default;

std::string MainWindow::defaultTablePath(const QString& exePath) {
    return tablefilename::in(directoryOf(exePath).toStdString());
}

void MainWindow::createGridMenu() {
    PopupM = new QMenu(this);
    PopupM->setObjectName("PopupM");
    const auto item = [this](const char* name, const QString& caption, int position) {
        QAction* action = PopupM->addAction(caption);
        action->setObjectName(name);
        action->setData(position);
        return action;
    };
    ID = item("ID", QStringLiteral("ユーザーIDをコピー"), 1);
    Pass = item("Pass", QStringLiteral("パスワードをコピー"), 2);
    URL = item("URL", QStringLiteral("URLをコピー"), 3);
    Mail = item("Mail", QStringLiteral("メールアドレスをコピー"), 4);
    DBG->setPopupMenu(PopupM);
}

void MainWindow::createShowPasswordsItem() {
    ShowPasswords = new QAction(QStringLiteral("パスワードを表示(&P)"), this);
    ShowPasswords->setObjectName("ShowPasswords");
    ShowPasswords->setCheckable(true);
    ShowPasswords->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    Edit1->addSeparator();
    Edit1->addAction(ShowPasswords);
    connect(ShowPasswords, &QAction::toggled, this, [this](bool shown) {
        DBG->gridModel()->setPasswordsShown(shown);
        options_.showPasswords = shown;
    });
}

void MainWindow::createFileDialogs() {
    Save = new QFileDialog(this);
    Save->setObjectName("Save");
    Save->setAcceptMode(QFileDialog::AcceptSave);
    Save->setNameFilter(QStringLiteral("TEXTファイル(*.txt)"));
    Save->setOption(QFileDialog::DontConfirmOverwrite);
    Load = new QFileDialog(this);
    Load->setObjectName("Load");
    Load->setAcceptMode(QFileDialog::AcceptOpen);
    Load->setFileMode(QFileDialog::AnyFile);
    Load->setNameFilter(QStringLiteral("DBファイル(*.db)"));
}

void MainWindow::connectCommands() {
    // Each command runs guarded: an error ends it and is shown in the error box. A write
    // whose failed save lost the table leaves the window locked.
    const auto on = [this](auto* sender, auto signal, auto command) {
        connect(sender, signal, this, [this, command] {
            errordisplay::guarded(this, command);
            lock_->lockIfTableLost();
        });
    };
    RecordCommands* records = records_.get();
    ClipboardAndLinks* clip = clip_.get();
    TextExchange* exchange = exchange_.get();
    IndexTabs* tabs = tabs_;
    on(Tojiru, &QPushButton::clicked, [this] { close(); });
    on(Exit1, &QAction::triggered, [this] { close(); });
    on(Tuika, &QPushButton::clicked, [records] { records->addAccount(); });
    on(Henkou, &QPushButton::clicked, [records] { records->changeAccount(); });
    on(Re_delete, &QPushButton::clicked, [records] { records->deleteAccount(); });
    on(DBG, &DBGrid::deleteRequested, [records] { records->confirmAndDeleteAccount(); });
    on(HP_Jump, &QPushButton::clicked, [clip] { clip->openHomepage(); });
    on(Mail_Send, &QPushButton::clicked, [clip] { clip->startMail(); });
    on(DBG, &DBGrid::cellClicked, [clip] { clip->copyChosenField(); });
    on(ListTab, &TabControl::changed, [tabs] { tabs->showIndexTab(); });
    on(N2, &QAction::triggered, [exchange] { exchange->importText(); });
    on(N3, &QAction::triggered, [exchange] { exchange->exportText(); });
    on(P1, &QAction::triggered, [exchange] { exchange->openOtherTable(); });
    on(Var, &QAction::triggered, [this] { showAbout(); });
    // A menu item that duplicates a button clicks it.
    connect(N5, &QAction::triggered, Tuika, &QPushButton::click);
    connect(N6, &QAction::triggered, Henkou, &QPushButton::click);
    connect(Delete1, &QAction::triggered, Re_delete, &QPushButton::click);
    connect(HPGo1, &QAction::triggered, HP_Jump, &QPushButton::click);
    connect(Mail1, &QAction::triggered, Mail_Send, &QPushButton::click);
    // A radio button's click is raised only when it becomes checked.
    connect(Jap, &QRadioButton::toggled, this, [this, tabs](bool checked) {
        if (checked) errordisplay::guarded(this, [tabs] { tabs->showJapaneseTabs(); });
    });
    connect(Eng, &QRadioButton::toggled, this, [this, tabs](bool checked) {
        if (checked) errordisplay::guarded(this, [tabs] { tabs->showEnglishTabs(); });
    });
    connect(PopupM, &QMenu::triggered, this, [this, clip](QAction* action) {
        errordisplay::guarded(this, [&] { clip->copyPopupField(action); });
    });
}

// The opening sequence.
void MainWindow::open() {
    const QString appDir = directoryOf(exePath_);
    DBG->setDataSource(&module_.Data);
    DBNavi->setDataSource(&module_.Data);
    tabs_->start(appDir, table_.get());
    // The start-up flow has opened the table file or said why it could not; without
    // it the list stays empty and the user may open another table file.
    if (table_->isOpen()) {
        tabs_->show(&module_.All);
        StartupTimes::program().markFirstPaint(DBG->viewport(), StartupTimes::Mark::GridPainted);
    }

    Save->setDirectory(appDir);
    Load->setDirectory(appDir);
    setOptions(settings_->restore(this, ClipboardCB));
    StartupTimes::program().mark(StartupTimes::Mark::RowsLoaded);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A settings file that cannot be written must not keep the user from closing: the
    // error is shown once and the window closes without saving.
    errordisplay::guarded(this, [this] { settings_->save(this, ClipboardCB, options_); });
    // A copy left on the clipboard goes with the program, unless the user replaced it.
    clipboard_->clearIfOurs();
    event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A focused push button takes Enter itself; anywhere else 追加 is the default.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
        } else if (Tuika->isEnabled()) {
            Tuika->click();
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
    std::unique_ptr<OpenTable> before = std::move(table_);
    table_ = std::move(table);
    tabs_->setTable(table_.get());
}

void MainWindow::setOptions(const WindowOptions& options) {
    options_ = options;
    ShowPasswords->setChecked(options_.showPasswords);
    clipboard_->setTimeoutMs(options_.clipboardClearSeconds * 1000);
    lock_->setIdleMinutes(options_.autoLockMinutes);
}

void MainWindow::showAbout() {
    AboutDialog box(this);
    box.exec();
}

void MainWindow::updateWindowTitle() {
    const QString title = QStringLiteral("パスワード管理");
    if (table_->path() == defaultTablePath(exePath_))
        setWindowTitle(title);
    else
        setWindowTitle(title + QStringLiteral(" - ") + QString::fromStdString(table_->path()));
}
