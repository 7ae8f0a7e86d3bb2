#include "store/AccountModule.h"

#include "store/ModuleSql.h"

AccountModule::AccountModule() {
    All.SQL = modulesql::allSql();
    const auto kana = kanaRowQueries();
    for (size_t i = 0; i < kana.size(); ++i)
        kana[i]->SQL = modulesql::kanaRowSql(static_cast<int>(i));
    JP11.SQL = modulesql::otherNamesSql();
    const auto letters = letterQueries();
    for (size_t i = 0; i < letters.size(); ++i)
        letters[i]->SQL = modulesql::letterSql(static_cast<char>('A' + i));

    QueryUpdate.DeleteSQL = modulesql::deleteSql();
    QueryUpdate.ModifySQL = modulesql::modifySql();
    QueryUpdate.InsertSQL = modulesql::insertSql();

    Data.setDataSet(&All);
    All.setUpdateObject(&QueryUpdate);
}

std::array<TQuery*, 10> AccountModule::kanaRowQueries() {
    return {&JP1, &JP2, &JP3, &JP4, &JP5, &JP6, &JP7, &JP8, &JP9, &JP10};
}

std::array<TQuery*, 26> AccountModule::letterQueries() {
    return {&A, &B, &C, &D, &E, &F, &G, &H, &I, &J, &K, &L, &M,
            &N, &O, &P, &Q, &R, &S, &T, &U, &V, &W, &X, &Y, &Z};
}

void AccountModule::release() {
    All.Release();
    JP11.Release();
    for (TQuery* q : kanaRowQueries()) q->Release();
    for (TQuery* q : letterQueries()) q->Release();
}
