#pragma once

#include <string>

class TQuery;

// The three statements that write a query's cached changes to the table.
class TUpdateSQL {
  public:
    std::string DeleteSQL;
    std::string ModifySQL;
    std::string InsertSQL;

    // The query this object serves; set through TQuery::setUpdateObject.
    TQuery* DataSet() const { return dataSet_; }

  private:
    friend class TQuery;
    TQuery* dataSet_ = nullptr;
};
