#pragma once

#include <QObject>
#include <QString>
#include <array>

class AccountModule;
class QRadioButton;
class TabControl;
class Query;

// The index tabs and the query the grid shows. The tab set (kana rows or letters) and
// the selected tab decide the shown query; every command that works on "the list" asks
// here for it, and only this class points the module's data source at a query.
class IndexTabs : public QObject {
    Q_OBJECT
  public:
    IndexTabs(AccountModule& module, TabControl& tabs, QRadioButton& japanese,
              QObject* parent = nullptr);

    AccountModule& module() const { return module_; }

    // Fills the query references and points the grid at All over the table file in
    // appDir (a directory ending with a separator), still closed.
    void start(const QString& appDir);

    // The query the grid shows; nullptr only before start().
    Query* currentQuery() const;
    // Follows the selected tab: closes the set's queries and shows the tab's.
    void showIndexTab();
    // Switch to the kana tab set with 全て表示, or to the letter set with A.
    void showJapaneseTabs();
    void showEnglishTabs();

    // Points the grid at q over the shown table file and opens it.
    void show(Query* q);
    void beginCachedEdit();
    void reopenCurrentQuery();

    const std::array<Query*, 12>& japaneseQueries() const { return japanese_; }
    const std::array<Query*, 26>& englishQueries() const { return english_; }

    // The program's directory, with its trailing separator.
    const QString& appDir() const { return appDir_; }
    // Where the shown queries find the table file: appDir(), or a table file the user
    // opened in its place.
    const QString& databasePath() const { return databasePath_; }
    void setDatabasePath(const QString& path) { databasePath_ = path; }

  private:
    AccountModule& module_;
    TabControl& tabs_;
    QRadioButton& japaneseButton_;
    std::array<Query*, 12> japanese_{};
    std::array<Query*, 26> english_{};
    QString appDir_;
    QString databasePath_;
};
