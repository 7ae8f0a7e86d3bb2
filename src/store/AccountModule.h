#pragma once

#include <array>

#include "store/TDataSource.h"
#include "store/TQuery.h"
#include "store/TUpdateSQL.h"

// The data module: the 38 index queries over the account table, the data source the
// grid and the forms follow, and the statements that write cached changes.
class AccountModule {
  public:
    AccountModule();
    AccountModule(const AccountModule&) = delete;
    AccountModule& operator=(const AccountModule&) = delete;

    TDataSource Data;
    TQuery JP1{"JP1"}, JP2{"JP2"}, JP3{"JP3"}, JP4{"JP4"}, JP5{"JP5"};
    TQuery JP6{"JP6"}, JP7{"JP7"}, JP8{"JP8"}, JP9{"JP9"}, JP10{"JP10"};
    TQuery All{"All"};
    TQuery A{"A"}, B{"B"}, C{"C"}, D{"D"}, E{"E"}, F{"F"}, G{"G"}, H{"H"}, I{"I"};
    TQuery J{"J"}, K{"K"}, L{"L"}, M{"M"}, N{"N"}, O{"O"}, P{"P"}, Q{"Q"}, R{"R"};
    TQuery S{"S"}, T{"T"}, U{"U"}, V{"V"}, W{"W"}, X{"X"}, Y{"Y"}, Z{"Z"};
    TQuery JP11{"JP11"};
    TUpdateSQL QueryUpdate;

    // The kana row queries JP1 to JP10, and the letter queries A to Z.
    std::array<TQuery*, 10> kanaRowQueries();
    std::array<TQuery*, 26> letterQueries();

    // Closes every query, dropping cached changes, and lets go of their kept rows:
    // afterwards nothing here holds a table file.
    void release();
};
