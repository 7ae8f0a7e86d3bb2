#pragma once

#include <QMainWindow>
#include <QString>
#include <array>
#include <memory>

#include "ui_MainForm.h"

class QAction;
class QFileDialog;
class QMenu;
class TQuery;
class UrlOpener;

// The main window: the index tabs over the account grid, the record commands, the
// clipboard field chooser and the menus.
class TMainForm : public QMainWindow, public Ui::TMainForm {
    Q_OBJECT
  public:
    // exePath is the running program file; its directory holds the table and settings.
    explicit TMainForm(const QString& exePath, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Context menu of the grid; each item's data is the field it copies.
    QMenu* PopupM = nullptr;
    QAction* ID = nullptr;
    QAction* Pass = nullptr;
    QAction* URL = nullptr;
    QAction* Mail = nullptr;
    // File dialogs of the text exchange.
    QFileDialog* Save = nullptr;
    QFileDialog* Load = nullptr;

    std::array<TQuery*, 12> JapaneseQueries{};
    std::array<TQuery*, 26> EnglishQueries{};
    const QString IniPath;
    QString ExePath;
    QString AppDir;
    // Where the shown queries find the table file: AppDir, or a table file the user
    // opened in its place.
    QString DatabasePath;

    // The query the grid shows; nullptr only before the opening sequence.
    TQuery* CurrentQuery() const;
    void BeginCachedEdit();
    void ReopenCurrentQuery();
    void UpdateRecordCommands();

    // Handlers.
    void FormShow();
    void FormClose();
    void FormDestroy();
    void ListTabChange();
    void JapClick();
    void EngClick();
    void TuikaClick();
    void HenkouClick();
    void Re_deleteClick();
    void GridDeleteRequested();
    void TojiruClick() { close(); }
    void Exit1Click() { close(); }
    void HP_JumpClick();
    void Mail_SendClick();
    void DBGCellClick();
    void IDClick(QAction* sender);
    void N2Click();
    void N3Click();
    void P1Click();
    void N5Click() { TuikaClick(); }
    void N6Click() { HenkouClick(); }
    void Delete1Click() { Re_deleteClick(); }
    void HPGo1Click() { HP_JumpClick(); }
    void Mail1Click() { Mail_SendClick(); }
    void VarClick();

    // Settings file.
    void RestoreSettings();
    void SaveSettings();

    // What opens homepages and mail; tests put a recorder here.
    void setUrlOpener(std::unique_ptr<UrlOpener> opener);
    UrlOpener& urlOpener() const { return *opener_; }

    // Shows query q in the grid: data source, directory, update statements, open.
    void ShowQuery(TQuery* q);
    // Shows which table file is open when it is not the one beside the program.
    void updateWindowTitle();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void connectHandlers();
    void createGridMenu();
    void createFileDialogs();
    void setRecordCommandsEnabled(bool enabled);

    QString exePath_;
    std::unique_ptr<UrlOpener> opener_;
    bool shown_ = false;
};

// Set at start-up, as the application creates the main window.
extern TMainForm* MainForm;
