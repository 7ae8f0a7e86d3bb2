#pragma once

#include <string>

class Query;

// The three statements that write a query's cached changes to the table.
class UpdateStatements {
  public:
    std::string deleteSql;
    std::string modifySql;
    std::string insertSql;

    // The query this object serves; set through Query::setUpdateObject.
    Query* dataSet() const { return dataSet_; }

  private:
    friend class Query;
    Query* dataSet_ = nullptr;
};
