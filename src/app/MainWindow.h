#pragma once

#include <QList>
#include <QMainWindow>
#include <QString>
#include <memory>
#include <string>

#include "app/WindowOptions.h"
#include "container/KdfParams.h"
#include "lockscreen/LockScreenHost.h"
#include "store/ProgramFolders.h"
#include "widgets/DisabledCommands.h"

class AccountModule;
class AutomaticBackups;
class ChangesElsewhere;
class ClipboardGuard;
class ClipboardAndLinks;
class IndexTabs;
class OpenTable;
class ProgramLock;
class QAction;
class QFileDialog;
class QMenu;
class RecordCommandState;
class RecordCommands;
class TableFile;
class TextExchange;
class UrlOpener;
class WindowSettings;
namespace Ui {
class MainWindow;
}

// The main window: the layout, the wiring of its controls to the command classes, the
// opening sequence and the close path. Everything a command does lives in its class.
// Its controls are its own; others find them by their object names (DBG, Tuika, N2, ...).
class MainWindow : public QMainWindow, private LockScreenHost {
    Q_OBJECT
  public:
    // exePath is the running program file; folders says where the default table and the
    // settings live (without them, the rule applied to exePath). table is the table file
    // shown, open or not; none: the default one, closed.
    MainWindow(AccountModule& module, const QString& exePath,
               std::unique_ptr<OpenTable> table = nullptr, QWidget* parent = nullptr);
    MainWindow(AccountModule& module, const QString& exePath, ProgramFolders folders,
               std::unique_ptr<OpenTable> table, QWidget* parent = nullptr);
    ~MainWindow() override;

    AccountModule& module() const { return module_; }
    IndexTabs& indexTabs() const { return *tabs_; }
    RecordCommandState& recordCommandState() const { return *recordState_; }
    RecordCommands& recordCommands() const { return *records_; }
    ClipboardAndLinks& clipboardAndLinks() const { return *clip_; }
    TextExchange& textExchange() const { return *exchange_; }
    ProgramLock& programLock() const { return *lock_; }
    ChangesElsewhere& changesElsewhere() const { return *elsewhere_; }
    const WindowSettings& settings() const { return *settings_; }
    ClipboardGuard& clipboardGuard() const { return *clipboard_; }
    // The options read at the start and written at the close.
    const WindowOptions& options() const { return options_; }
    void setOptions(const WindowOptions& options);

    // What opens homepages and mail; tests put a recorder here.
    void setUrlOpener(std::unique_ptr<UrlOpener> opener);

    // Where the default table file and the settings file live.
    const ProgramFolders& folders() const { return folders_; }
    // The table file shown.
    OpenTable& openTable() const { return *table_; }
    // Shows table from now on; the one shown before is let go.
    void replaceTable(std::unique_ptr<OpenTable> table);

    // The key derivation cost of a new master password (programDefault()); tests lower it.
    void setNewKeyCost(const KdfParams& params) { newKeyCost_ = params; }

    void showAbout();
    // ﾌｧｲﾙ > バックアップから戻す: the dialog that lists the table file's backups.
    void restoreBackup();
    // The backups of this run, shared by every table file the window shows.
    AutomaticBackups& backups() const { return *backups_; }
    // Shows which table file is open when it is not the default one.
    void updateWindowTitle();
    const QString& exePath() const { return exePath_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void open();
    QList<QAction*> createGridMenu();
    void createFileDialogs();
    void createShowPasswordsItem();
    void createLockItem();
    void connectCommands();
    // Enables the commands that need a table open and writable.
    void updateTableCommands();
    // Puts backup back in place of the shown table file and shows it.
    void restoreTable(const TableFile& backup);
    // A backup that failed during the command is told once a run, after it.
    void tellBackupProblem();

    // The lock screen's view of the window.
    QWidget& lockedArea() override;
    QString title() const override;
    void setTitle(const QString& title) override;
    void rememberView() override;
    void restoreView() override;
    void disableCommands(const QWidget& keep) override;
    void restoreCommands() override;
    const OpenTable& shownTable() const override;
    void releaseTable() override;
    void adoptTable(std::shared_ptr<TableFile> table) override;

    std::unique_ptr<Ui::MainWindow> ui_;
    // Context menu of the grid (PopupM); each item's data is the field position it copies.
    QMenu* popup_ = nullptr;
    // File dialogs of the text exchange (Save, Load).
    QFileDialog* save_ = nullptr;
    QFileDialog* load_ = nullptr;
    // 編集 > パスワードを表示 (ShowPasswords): the password column in the clear or as dots.
    QAction* showPasswords_ = nullptr;
    // ﾌｧｲﾙ > ロック (LockAction): locks the program until the master password is given again.
    QAction* lockAction_ = nullptr;

    AccountModule& module_;
    const QString exePath_;
    const ProgramFolders folders_;
    std::unique_ptr<UrlOpener> opener_;
    std::unique_ptr<WindowSettings> settings_;
    WindowOptions options_;
    KdfParams newKeyCost_ = KdfParams::programDefault();
    IndexTabs* tabs_;
    std::unique_ptr<RecordCommandState> recordState_;
    std::unique_ptr<RecordCommands> records_;
    std::unique_ptr<ClipboardAndLinks> clip_;
    ClipboardGuard* clipboard_ = nullptr;
    std::unique_ptr<TextExchange> exchange_;
    ChangesElsewhere* elsewhere_ = nullptr;
    std::shared_ptr<AutomaticBackups> backups_;
    std::unique_ptr<OpenTable> table_;
    std::unique_ptr<ProgramLock> lock_;
    // What the lock screen put aside, to put back on unlock.
    bool lockedJapanese_ = true;
    int lockedTab_ = 0;
    DisabledCommands disabled_;
};
