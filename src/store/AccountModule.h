#pragma once

#include <array>

#include "store/DataSource.h"
#include "store/Query.h"
#include "store/UpdateStatements.h"

// The data module: the 38 index queries over the account table, the data source the
// grid and the forms follow, and the statements that write cached changes.
class AccountModule {
  public:
    AccountModule();
    AccountModule(const AccountModule&) = delete;
    AccountModule& operator=(const AccountModule&) = delete;

    DataSource Data;
    Query JP1{"JP1"}, JP2{"JP2"}, JP3{"JP3"}, JP4{"JP4"}, JP5{"JP5"};
    Query JP6{"JP6"}, JP7{"JP7"}, JP8{"JP8"}, JP9{"JP9"}, JP10{"JP10"};
    Query All{"All"};
    Query A{"A"}, B{"B"}, C{"C"}, D{"D"}, E{"E"}, F{"F"}, G{"G"}, H{"H"}, I{"I"};
    Query J{"J"}, K{"K"}, L{"L"}, M{"M"}, N{"N"}, O{"O"}, P{"P"}, Q{"Q"}, R{"R"};
    Query S{"S"}, T{"T"}, U{"U"}, V{"V"}, W{"W"}, X{"X"}, Y{"Y"}, Z{"Z"};
    Query JP11{"JP11"};
    UpdateStatements QueryUpdate;

    // The kana row queries JP1 to JP10, and the letter queries A to Z.
    std::array<Query*, 10> kanaRowQueries();
    std::array<Query*, 26> letterQueries();

    // Closes every query, dropping cached changes, and lets go of their kept rows:
    // afterwards nothing here holds a table file.
    void release();
};
