#pragma once

class AccountModule;
class TQuery;

// Keeps the grid and the navigator off a query while it is filled or emptied row by row,
// so that they do not redraw for every row; they follow it again afterwards.
class GridPause {
  public:
    GridPause(AccountModule& module, TQuery& query);
    ~GridPause();
    GridPause(const GridPause&) = delete;
    GridPause& operator=(const GridPause&) = delete;

  private:
    AccountModule& module_;
    TQuery* paused_;
};
