#pragma once

#include <array>

#include "store/DataSource.h"
#include "store/KeptRowsCache.h"
#include "store/Query.h"
#include "store/UpdateStatements.h"

// The data module: the 38 index queries over the account table, the data source the
// grid and the forms follow, and the statements that write cached changes.
class AccountModule {
  public:
    AccountModule();
    AccountModule(const AccountModule&) = delete;
    AccountModule& operator=(const AccountModule&) = delete;

  private:
    // Declared first: the queries use it until they are gone.
    KeptRowsCache keptRows_;

  public:
    DataSource Data;
    Query JP1{"JP1", &keptRows_}, JP2{"JP2", &keptRows_}, JP3{"JP3", &keptRows_},
        JP4{"JP4", &keptRows_}, JP5{"JP5", &keptRows_};
    Query JP6{"JP6", &keptRows_}, JP7{"JP7", &keptRows_}, JP8{"JP8", &keptRows_},
        JP9{"JP9", &keptRows_}, JP10{"JP10", &keptRows_};
    Query All{"All", &keptRows_};
    Query A{"A", &keptRows_}, B{"B", &keptRows_}, C{"C", &keptRows_}, D{"D", &keptRows_},
        E{"E", &keptRows_}, F{"F", &keptRows_}, G{"G", &keptRows_}, H{"H", &keptRows_},
        I{"I", &keptRows_};
    Query J{"J", &keptRows_}, K{"K", &keptRows_}, L{"L", &keptRows_}, M{"M", &keptRows_},
        N{"N", &keptRows_}, O{"O", &keptRows_}, P{"P", &keptRows_}, Q{"Q", &keptRows_},
        R{"R", &keptRows_};
    Query S{"S", &keptRows_}, T{"T", &keptRows_}, U{"U", &keptRows_}, V{"V", &keptRows_},
        W{"W", &keptRows_}, X{"X", &keptRows_}, Y{"Y", &keptRows_}, Z{"Z", &keptRows_};
    Query JP11{"JP11", &keptRows_};
    UpdateStatements QueryUpdate;

    // The kana row queries JP1 to JP10, and the letter queries A to Z.
    std::array<Query*, 10> kanaRowQueries();
    std::array<Query*, 26> letterQueries();

    // Closes every query, dropping cached changes, and lets go of their kept rows:
    // afterwards nothing here holds a table file.
    void release();
};
