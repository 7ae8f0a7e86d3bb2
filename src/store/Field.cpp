/*
 * Forwards each call to the query under the stored position, so the query must outlive the field.
 */
#include "store/Field.h"

#include "store/Query.h"

const std::string& Field::fieldName() const {
    return query_->fieldName(index_);
}
int Field::size() const {
    return query_->fieldSize(index_);
}
std::string Field::asString() const {
    return query_->fieldText(index_);
}
void Field::setAsString(const std::string& text) {
    query_->setFieldText(index_, text);
}
