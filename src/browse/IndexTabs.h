#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <memory>
#include <string>

class AccountModule;
class OpenTable;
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
    ~IndexTabs() override;

    AccountModule& module() const { return module_; }

    // Fills the query references and points the grid at All over table, still closed.
    // tableFolder holds the default table file and ends with a separator.
    void start(const QString& tableFolder, const OpenTable* table);

    // The query the grid shows; nullptr only before start().
    Query* currentQuery() const;
    // Follows the selected tab: closes the set's queries and shows the tab's.
    void showIndexTab();
    // Switch to the kana tab set with 全て表示, or to the letter set with A.
    void showJapaneseTabs();
    void showEnglishTabs();

    // Points the grid at q over the shown table file and opens it.
    void show(Query* q);
    // Shows every account holding the typed text in place of the tab; "" shows the tab.
    void showSearch(const std::string& typed);
    bool searching() const { return searching_; }
    // Closes the search query, its rows with it; the tab's query stays as it is.
    void endSearch();
    // Reads the table's search index ahead of the first keystroke; errors wait for it.
    void prepareSearch();

  signals:
    // The tab is shown again in place of a search (a tab chosen, a lock).
    void searchEnded();

  public:
    void beginCachedEdit();
    void reopenCurrentQuery();

    const std::array<Query*, 12>& japaneseQueries() const { return japanese_; }
    const std::array<Query*, 26>& englishQueries() const { return english_; }

    // The default table file's folder, with its trailing separator.
    const QString& tableFolder() const { return tableFolder_; }
    // The table file the shown queries read: the default one, or one the user opened in
    // its place.
    const OpenTable* table() const { return table_; }
    void setTable(const OpenTable* table) { table_ = table; }

  private:
    AccountModule& module_;
    TabControl& tabs_;
    QRadioButton& japaneseButton_;
    std::array<Query*, 12> japanese_{};
    std::array<Query*, 26> english_{};
    QString tableFolder_;
    const OpenTable* table_ = nullptr;
    std::unique_ptr<Query> search_;
    bool searching_ = false;
};
