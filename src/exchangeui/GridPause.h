#pragma once

class AccountModule;
class Query;

// Keeps the grid and the navigator off a query while it is filled or emptied row by row,
// so that they do not redraw for every row; they follow it again afterwards.
class GridPause {
  public:
    GridPause(AccountModule& module, Query& query);
    ~GridPause();
    GridPause(const GridPause&) = delete;
    GridPause& operator=(const GridPause&) = delete;

  private:
    AccountModule& module_;
    Query* paused_;
};
