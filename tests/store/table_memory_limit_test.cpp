// A table held whole in memory may grow as far as the machine's memory, and a write
// that finds no more is refused with a message saying so, changing nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <limits>

#include "store/DbError.h"
#include "store/TableFile.h"
#include "support/TableFixture.h"

namespace {

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The limit is the in-memory engine's: a table held in its file has none.
struct HeldWhole {
    HeldWhole() { TableFile::setWholeUpTo(std::numeric_limits<std::uint64_t>::max()); }
    ~HeldWhole() { TableFile::setWholeUpTo(TableFile::kWholeUpTo); }
};

sqlite3_int64 sizeLimit(sqlite3* db) {
    sqlite3_int64 limit = -1;  // asks without changing it
    sqlite3_file_control(db, "main", SQLITE_FCNTL_SIZE_LIMIT, &limit);
    return limit;
}

TEST(TableMemoryLimit, IsTheMachinesMemoryNotTheEnginesDefault) {
    const HeldWhole whole;
    TableDir dir;
    dir.createTable({{"Apple", "", "", "", "", ""}});
    const sqlite3_int64 memory =
        static_cast<sqlite3_int64>(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE);
    ASSERT_GT(memory, sqlite3_int64{1} << 30) << "the machine must hold more than the default";
    const sqlite3_int64 limit = sizeLimit(dir.table().table()->handle());
    EXPECT_EQ(limit, TableFile::memoryLimit());
    EXPECT_GT(limit, sqlite3_int64{1} << 30);
    EXPECT_LE(limit, memory);
    // The engine's allocator gives no block of 2 GiB or more.
    EXPECT_LT(limit, sqlite3_int64{0x7fffff00});
}

TEST(TableMemoryLimit, AWriteBeyondItIsRefusedInWordsAndChangesNothing) {
    const HeldWhole whole;
    TableDir dir;
    dir.createTable({{"Apple", "", "", "", "", ""}});
    const auto file = dir.table().table();
    const std::string before = bytesOf(dir.tablePath());
    // As if the machine's memory were the table as it is now.
    sqlite3_int64 now = 0;
    sqlite3_file_control(file->handle(), "main", SQLITE_FCNTL_SIZE_LIMIT, &now);
    ASSERT_GT(now, 0);
    try {
        file->writeTransaction([&] {
            file->exec("INSERT INTO Passwd VALUES ('Banana', '', '', '', '', '')");
            file->exec(("UPDATE Passwd SET 備考 = '" + std::string(256 * 1024, 'n') + "'").c_str());
        });
        FAIL() << "the write went through";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("を扱うメモリが足りません"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(file->accountCount(), 1);
    EXPECT_EQ(bytesOf(dir.tablePath()), before);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Apple"});
}

}  // namespace
