#pragma once

class DataSource;

// A control that follows a data source: the grid, the navigator, a bound edit box.
// The link itself keeps which source it follows, so attaching, switching and leaving
// are done in one place.
class DataLink {
  public:
    DataLink() = default;
    virtual ~DataLink();
    DataLink(const DataLink&) = delete;
    DataLink& operator=(const DataLink&) = delete;

    DataSource* dataSource() const { return source_; }
    // Follows source from now on (nullptr: none), leaving the one followed before.
    void linkTo(DataSource* source);

    // The query was opened or closed, rows came or went, or the state changed.
    virtual void dataSetChanged() {}
    // The current row moved or one of its fields changed.
    virtual void recordChanged() {}
    // A row is about to be posted: write any typed text into the field now.
    virtual void updateData() {}
    // The data source is being destroyed; the link has already let go of it.
    virtual void dataSourceDestroyed() {}

  private:
    friend class DataSource;
    DataSource* source_ = nullptr;
};
