#pragma once

#include <vector>

class Query;
class DataLink;

// Connects bound controls to one query at a time.
class DataSource {
  public:
    DataSource() = default;
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    Query* dataSet() const { return dataSet_; }
    // Every bound control follows the new query at once.
    void setDataSet(Query* query);

    // Called by the query.
    void notifyDataSetChanged();
    void notifyRecordChanged();
    void notifyUpdateData();

  private:
    friend class Query;
    friend class DataLink;
    void addLink(DataLink* link);
    void removeLink(DataLink* link);
    template <class Fn>
    void forEachLink(Fn fn);

    Query* dataSet_ = nullptr;
    std::vector<DataLink*> links_;
};
