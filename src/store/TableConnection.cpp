#include "store/TableConnection.h"

#include <cstdint>
#include <exception>

#include "container/SealedPageReader.h"
#include "memory/EngineMemory.h"
#include "store/AccountHistory.h"
#include "store/DbError.h"
#include "store/InStepStamp.h"
#include "store/JapaneseOrder.h"
#include "store/PagedImage.h"
#include "store/SealedImageVfs.h"
#include "store/SearchFolding.h"
#include "store/TabCounts.h"
#include "store/TableFile.h"
#include "store/TableImageFile.h"

namespace {

void registerFunctions(sqlite3* db) {
    sqlite3_extended_result_codes(db, 1);
    japaneseorder::registerFunctions(db);
    searchfolding::registerFunction(db);
    accounthistory::registerFunctions(db);
}

constexpr std::uint64_t kEngineHeader = 100;

}  // namespace

namespace tableconnection {

// One thread at a time uses a connection (an unlock builds it on a worker thread and hands
// it to the window's), so it takes no lock on every call.
sqlite3* inMemory(const std::string& path, unsigned char* image, sqlite3_int64 size) {
    // In place before main(); a program that started the engine earlier would hold the
    // table in memory that is not wiped.
    if (!EngineMemory::installed()) {
        sqlite3_free(image);
        throw DatabaseError("テーブル用のメモリを用意できません");
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_free(image);
        sqlite3_close_v2(db);
        throw DatabaseError(dbtext::engineMessage(path, SQLITE_NOMEM, "sqlite3_open"));
    }
    const int rc =
        sqlite3_deserialize(db, "main", image, size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    if (rc != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string message = dbtext::engineMessage(path, rc, sqlite3_errmsg(db));
        sqlite3_close_v2(db);
        throw DatabaseError(message);
    }
    // The engine caps an in-memory database at 1 GiB unless told otherwise.
    sqlite3_int64 limit = TableFile::memoryLimit();
    sqlite3_file_control(db, "main", SQLITE_FCNTL_SIZE_LIMIT, &limit);
    registerFunctions(db);
    return db;
}

sqlite3* inPlace(const TableImageFile& file) {
    return inPlace(file.pages());
}

sqlite3* inPlace(std::shared_ptr<const SealedPageReader> reader) {
    // Too short for the engine's header: the whole unlock says what it is.
    if (!reader || reader->imageSize() < kEngineHeader) return nullptr;
    sqlite3* db = sealedimagevfs::open(reader);
    registerFunctions(db);
    // What bringInStep would otherwise make or count again; names are indexed by their
    // exact first character, as on the whole table.
    const bool asKept = sqlite3_exec(db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr,
                                     nullptr) == SQLITE_OK &&
                        instepstamp::holds(db, "main") && japaneseorder::indexesAsKept(db) &&
                        tabcounts::complete(db);
    if (asKept) return db;
    const std::exception_ptr failure = sealedimagevfs::readFailure(db);
    sqlite3_close_v2(db);
    if (failure) std::rethrow_exception(failure);
    return nullptr;
}

sqlite3* paged(const std::string& path, std::shared_ptr<const SealedPageReader> reader) {
    sqlite3* db =
        sealedimagevfs::openWritable(path, std::make_shared<PagedImage>(std::move(reader)));
    registerFunctions(db);
    return db;
}

}  // namespace tableconnection
