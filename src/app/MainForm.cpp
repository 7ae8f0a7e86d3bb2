/*
 * Builds the main window and takes it through its life. The constructor sets up controls, menus,
 * dialogs and signal connections but touches no table; the first show event runs FormShow, which
 * fills the paths and query lists, makes the table file if needed and opens the first query. User
 * actions then reach the handlers through connections that run them guarded, and closing goes
 * through FormClose. ExePath, AppDir and DatabasePath are empty until FormShow has set them.
 */
#include "app/MainForm.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QStyle>

#include "app/ErrorDisplay.h"
#include "browse/TabCaptions.h"
#include "clip/DesktopUrlOpener.h"
#include "clip/UrlOpener.h"
#include "store/Module.h"
#include "store/TQuery.h"
#include "store/TableFile.h"

TMainForm* MainForm = nullptr;

// Pictures live in the core library, which the program links statically.
static void initResources() {
    // This macro cannot be expanded inside a namespace, so the helper has to stay outside the
    // anonymous one below.
    Q_INIT_RESOURCE(resources);
}

namespace {

// The ending separator lets callers append a bare file name: /opt/tesk/tesk gives /opt/tesk/, and
// IniPath becomes /opt/tesk/tesk.ini.
QString directoryOf(const QString& file) {
    return QDir::toNativeSeparators(QFileInfo(file).absolutePath() + QDir::separator());
}

}  // namespace

TMainForm::TMainForm(const QString& exePath, QWidget* parent)
    : QMainWindow(parent), IniPath(directoryOf(exePath) + QStringLiteral("tesk.ini")) {
    initResources();
    setupUi(this);
    ListTab->replaceTabs(japaneseTabCaptions());
    // A fixed window with only a close box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    centralwidget->setFixedSize(632, 387);
    // The menu bar's height is added to that of the central widget: a bar 22 high gives a window
    // of 632 by 409.
    setFixedSize(632, 387 + Main_Menu->sizeHint().height());
    move(192, 107);

    Tojiru->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    Label->adjustSize();
    QPalette blue = ClipboardCB->palette();
    // Which of the two roles draws a combo box's text depends on the style and on whether the box
    // is editable, so both are set.
    blue.setColor(QPalette::Text, Qt::blue);
    blue.setColor(QPalette::ButtonText, Qt::blue);
    ClipboardCB->setPalette(blue);
    ClipboardCB->setCurrentIndex(-1);

    setUrlOpener(std::make_unique<DesktopUrlOpener>());
    createGridMenu();
    createFileDialogs();
    // Must follow createGridMenu, as it connects PopupM. Changes made to the controls above reach
    // no handler, because nothing is connected yet.
    connectHandlers();
    exePath_ = exePath;  // made official by the opening sequence
}

// Defined here, where UrlOpener is a complete type: the header only declares it, and destroying
// opener_ needs the full class.
TMainForm::~TMainForm() {
    FormDestroy();
}

void TMainForm::createGridMenu() {
    PopupM = new QMenu(this);
    PopupM->setObjectName("PopupM");
    // The tag travels with the action: choosing Pass hands IDClick an action whose data is 2.
    const auto item = [this](const char* name, const QString& caption, int tag) {
        QAction* action = PopupM->addAction(caption);
        action->setObjectName(name);
        action->setData(tag);
        return action;
    };
    ID = item("ID", QStringLiteral("ユーザーIDをコピー"), 1);
    Pass = item("Pass", QStringLiteral("パスワードをコピー"), 2);
    URL = item("URL", QStringLiteral("URLをコピー"), 3);
    Mail = item("Mail", QStringLiteral("メールアドレスをコピー"), 4);
    DBG->setPopupMenu(PopupM);
}

void TMainForm::createFileDialogs() {
    Save = new QFileDialog(this);
    Save->setObjectName("Save");
    Save->setAcceptMode(QFileDialog::AcceptSave);
    Save->setNameFilter(QStringLiteral("TEXTファイル(*.txt)"));
    // The dialog accepts the name of an existing file without asking, so any question about
    // overwriting is left to the code that uses it.
    Save->setOption(QFileDialog::DontConfirmOverwrite);
    Load = new QFileDialog(this);
    Load->setObjectName("Load");
    Load->setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile also accepts a name for which no file exists; the code using the result must expect
    // that.
    Load->setFileMode(QFileDialog::AnyFile);
    Load->setNameFilter(QStringLiteral("DBファイル(*.db)"));
}

void TMainForm::connectHandlers() {
    // Takes only handlers without parameters; arguments of the signal, such as the checked flag of
    // clicked, are dropped.
    const auto on = [this](auto* sender, auto signal, void (TMainForm::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { errordisplay::guarded(this, [&] { (this->*handler)(); }); });
    };
    on(Tojiru, &QPushButton::clicked, &TMainForm::TojiruClick);
    on(Tuika, &QPushButton::clicked, &TMainForm::TuikaClick);
    on(Henkou, &QPushButton::clicked, &TMainForm::HenkouClick);
    on(Re_delete, &QPushButton::clicked, &TMainForm::Re_deleteClick);
    on(HP_Jump, &QPushButton::clicked, &TMainForm::HP_JumpClick);
    on(Mail_Send, &QPushButton::clicked, &TMainForm::Mail_SendClick);
    on(ListTab, &TabControl::changed, &TMainForm::ListTabChange);
    on(DBG, &DBGrid::cellClicked, &TMainForm::DBGCellClick);
    on(DBG, &DBGrid::deleteRequested, &TMainForm::GridDeleteRequested);
    on(N2, &QAction::triggered, &TMainForm::N2Click);
    on(N3, &QAction::triggered, &TMainForm::N3Click);
    on(P1, &QAction::triggered, &TMainForm::P1Click);
    on(Exit1, &QAction::triggered, &TMainForm::Exit1Click);
    on(N5, &QAction::triggered, &TMainForm::N5Click);
    on(N6, &QAction::triggered, &TMainForm::N6Click);
    // Delete1Click, like HPGo1Click and Mail1Click, only calls the matching button's handler, so
    // both ways run the same code.
    on(Delete1, &QAction::triggered, &TMainForm::Delete1Click);
    on(HPGo1, &QAction::triggered, &TMainForm::HPGo1Click);
    on(Mail1, &QAction::triggered, &TMainForm::Mail1Click);
    on(Var, &QAction::triggered, &TMainForm::VarClick);
    // A radio button's click is raised only when it becomes checked.
    connect(Jap, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) errordisplay::guarded(this, [this] { JapClick(); });
    });
    connect(Eng, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) errordisplay::guarded(this, [this] { EngClick(); });
    });
    // One connection serves the whole menu. IDClick needs the chosen action, which the helper
    // above cannot pass on.
    connect(PopupM, &QMenu::triggered, this,
            [this](QAction* action) { errordisplay::guarded(this, [&] { IDClick(action); }); });
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    // Set before FormShow runs, so that neither a show event during the sequence nor one after a
    // failed sequence starts it again.
    shown_ = true;
    errordisplay::guarded(this, [this] { FormShow(); });
}

// The opening sequence.
void TMainForm::FormShow() {
    JapaneseQueries[0] = &Mo->All;
    const auto kana = Mo->kanaRowQueries();
    // Fills the slots from 1 on. The copy checks no bounds: ten queries end at slot 10, just
    // before the one set next.
    std::copy(kana.begin(), kana.end(), JapaneseQueries.begin() + 1);
    JapaneseQueries[11] = &Mo->JP11;
    EnglishQueries = Mo->letterQueries();

    ExePath = exePath_;
    AppDir = directoryOf(ExePath);
    // Starting out equal to AppDir is what makes updateWindowTitle show the plain title.
    DatabasePath = AppDir;

    DBG->setDataSource(&Mo->Data);
    DBNavi->setDataSource(&Mo->Data);
    // A new user starts with an empty list; an existing file is never replaced.
    const std::string table = (AppDir + QStringLiteral("Passwd.db")).toStdString();
    if (!QFileInfo::exists(QString::fromStdString(table))) TableFile::createEmpty(table);
    // Needs DatabasePath and the table file from the steps above, since the query is opened at
    // once.
    ShowQuery(&Mo->All);

    Save->setDirectory(AppDir);
    Load->setDirectory(AppDir);
    RestoreSettings();
}

// q must not be null. Directory and update object are set on each call, before Open, so a query
// shown again follows a changed DatabasePath.
void TMainForm::ShowQuery(TQuery* q) {
    Mo->Data.setDataSet(q);
    q->setDatabaseName(DatabasePath.toStdString());
    q->setUpdateObject(&Mo->QueryUpdate);
    q->Open();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // FormClose returns no verdict, so it cannot refuse the close by its result.
    FormClose();
    event->accept();
}

void TMainForm::FormDestroy() {
    // The clipboard is opened and closed within each copy; nothing is held here.
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A focused push button takes Enter itself; anywhere else 追加 is the default.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
        } else if (Tuika->isEnabled()) {
            // Clicking the button, rather than calling TuikaClick, keeps the handler inside the
            // guarded connection.
            Tuika->click();
        }
        // Enter stops here even when nothing was clicked; the base class does not see it.
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// The former opener is destroyed here, so a reference taken earlier from urlOpener() is no longer
// valid. A null opener must not be in place when urlOpener() is called.
void TMainForm::setUrlOpener(std::unique_ptr<UrlOpener> opener) {
    opener_ = std::move(opener);
}

void TMainForm::setRecordCommandsEnabled(bool enabled) {
    // The casts give the braced list a single element type, without which the loop would not
    // compile.
    for (QWidget* w : {static_cast<QWidget*>(Henkou), static_cast<QWidget*>(Re_delete),
                       static_cast<QWidget*>(HP_Jump), static_cast<QWidget*>(Mail_Send),
                       static_cast<QWidget*>(N7)})
        w->setEnabled(enabled);
    N6->setEnabled(enabled);
    Delete1->setEnabled(enabled);
    N3->setEnabled(enabled);
}

void TMainForm::updateWindowTitle() {
    const QString title = QStringLiteral("パスワード管理");
    // Compared as text, so DatabasePath needs the same form as AppDir: /opt/tesk without the
    // ending separator would count as another place.
    if (DatabasePath == AppDir)
        setWindowTitle(title);
    else
        setWindowTitle(title + QStringLiteral(" - ") + DatabasePath);
}
