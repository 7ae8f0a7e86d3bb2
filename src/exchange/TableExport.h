#pragma once

#include <string>

#include "exchange/Progress.h"

class TQuery;

namespace tableexport {

// The exchange file of every row of an open query, in its order, with the fields in the
// query's own (the table's) order: Shift-JIS bytes, each value followed by a comma,
// CR LF after every line. Throws ExchangeError naming the account and the field when a
// value holds a character that Shift-JIS cannot hold (or a NUL, which would end the
// file's text); nothing is made then.
std::string exportText(const TQuery& query, const Progress& progress = {});

}  // namespace tableexport
