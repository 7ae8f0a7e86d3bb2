/*
 * Gets the data module ready in its constructor: the queries receive their SQL text, All becomes
 * the query the data source follows, and the update statements are attached to All alone.
 */
#include "store/AccountModule.h"

#include "store/ModuleSql.h"

AccountModule::AccountModule() {
    All.sql = modulesql::allSql();
    const auto kana = kanaRowQueries();
    // The position in the array is the number handed to the SQL builder: JP1 gets 0 and JP10 gets
    // 9.
    for (size_t i = 0; i < kana.size(); ++i)
        kana[i]->sql = modulesql::kanaRowSql(static_cast<int>(i));
    JP11.sql = modulesql::otherNamesSql();
    const auto letters = letterQueries();
    // Index 0 gives 'A' and 25 gives 'Z', so letterQueries() must stay in alphabetical order.
    for (size_t i = 0; i < letters.size(); ++i)
        letters[i]->sql = modulesql::letterSql(static_cast<char>('A' + i));

    QueryUpdate.deleteSql = modulesql::deleteSql();
    QueryUpdate.modifySql = modulesql::modifySql();
    QueryUpdate.insertSql = modulesql::insertSql();

    Data.setDataSet(&All);
    All.setUpdateObject(&QueryUpdate);
}

std::array<Query*, 10> AccountModule::kanaRowQueries() {
    return {&JP1, &JP2, &JP3, &JP4, &JP5, &JP6, &JP7, &JP8, &JP9, &JP10};
}

std::array<Query*, 26> AccountModule::letterQueries() {
    return {&A, &B, &C, &D, &E, &F, &G, &H, &I, &J, &K, &L, &M,
            &N, &O, &P, &Q, &R, &S, &T, &U, &V, &W, &X, &Y, &Z};
}

void AccountModule::release() {
    All.release();
    JP11.release();
    for (Query* q : kanaRowQueries()) q->release();
    for (Query* q : letterQueries()) q->release();
}
