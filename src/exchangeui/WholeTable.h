#pragma once

class AccountModule;
class IndexTabs;
class Query;

// The whole-table query All, ready for export or import whichever tab is shown. On
// another tab All is opened for the work, over the table file the window shows, and
// closed again at the end; when it was given the update statements for an import, the
// shown query gets them back.
class WholeTable {
  public:
    WholeTable(IndexTabs& tabs, bool forWriting);
    ~WholeTable();
    WholeTable(const WholeTable&) = delete;
    WholeTable& operator=(const WholeTable&) = delete;

    Query& query() const;
    // All is the query the grid shows.
    bool isShown() const { return !borrowed_; }

  private:
    void giveBack() noexcept;

    IndexTabs& tabs_;
    AccountModule& module_;
    bool borrowed_;
    bool writing_;
};
