#pragma once

// A control that follows a data source: the grid, the navigator, a bound edit box.
class TDataLink {
  public:
    virtual ~TDataLink() = default;
    // The query was opened or closed, rows came or went, or the state changed.
    virtual void DataSetChanged() {}
    // The current row moved or one of its fields changed.
    virtual void RecordChanged() {}
    // A row is about to be posted: write any typed text into the field now.
    virtual void UpdateData() {}
    // The data source is being destroyed: forget it.
    virtual void DataSourceDestroyed() {}
};
