#pragma once

class TDataSource;

// A control that follows a data source: the grid, the navigator, a bound edit box.
// The link itself keeps which source it follows, so attaching, switching and leaving
// are done in one place.
class TDataLink {
  public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return source_; }
    // Follows source from now on (nullptr: none), leaving the one followed before.
    void linkTo(TDataSource* source);

    // The query was opened or closed, rows came or went, or the state changed.
    virtual void DataSetChanged() {}
    // The current row moved or one of its fields changed.
    virtual void RecordChanged() {}
    // A row is about to be posted: write any typed text into the field now.
    virtual void UpdateData() {}
    // The data source is being destroyed; the link has already let go of it.
    virtual void DataSourceDestroyed() {}

  private:
    friend class TDataSource;
    TDataSource* source_ = nullptr;
};
