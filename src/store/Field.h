#pragma once

#include <string>

class Query;

// A field of a query's current row, reached by position or by name.
class Field {
  public:
    Field(Query& query, int index) : query_(&query), index_(index) {}
    int index() const { return index_; }
    const std::string& fieldName() const;
    // Width in Shift-JIS bytes; 0 when the column has none.
    int size() const;
    // The stored text of the current row; "" when empty.
    std::string asString() const;
    // Needs edit or insert state; the text is cut to the column's width.
    void setAsString(const std::string& text);

  private:
    Query* query_;
    int index_;
};
