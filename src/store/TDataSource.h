#pragma once

#include <vector>

class TQuery;
class TDataLink;

// Connects bound controls to one query at a time.
class TDataSource {
  public:
    TDataSource() = default;
    ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    TQuery* DataSet() const { return dataSet_; }
    // Every bound control follows the new query at once.
    void setDataSet(TQuery* query);

    // Called by the query.
    void notifyDataSetChanged();
    void notifyRecordChanged();
    void notifyUpdateData();

  private:
    friend class TQuery;
    friend class TDataLink;
    void addLink(TDataLink* link);
    void removeLink(TDataLink* link);
    template <class Fn>
    void forEachLink(Fn fn);

    TQuery* dataSet_ = nullptr;
    std::vector<TDataLink*> links_;
};
