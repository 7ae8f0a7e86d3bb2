#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exchange/TableExport.h"
#include "memory/EngineMemory.h"
#include "memory/SecretMemory.h"
#include "memory/StackWipe.h"
#include "store/AccountModule.h"
#include "store/OpenTable.h"
#include "support/MemoryScan.h"
#include "support/TableFixture.h"

// What is left of a table in the process's memory once it is locked. Sanitizer builds
// bring their own allocator, which keeps freed blocks as they were: the scan runs only
// in builds with the program's own.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZER_ALLOCATOR 1
#endif

namespace {

#ifdef SANITIZER_ALLOCATOR
constexpr bool kWipedOnFree = false;
#else
constexpr bool kWipedOnFree = true;
#endif

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    hex.pop_back();
    return hex;
}

std::string unmasked(const std::string& masked) {
    return MemoryScan::masked(masked);  // the mask is its own inverse
}

int total(const std::vector<int>& counts) {
    int sum = 0;
    for (int n : counts) sum += n;
    return sum;
}

// Secret texts known to the test only in masked form; the plain ones it hands out are
// freed, and wiped, as soon as they are used.
struct Secrets {
    std::vector<std::array<std::string, 6>> accounts;  // masked
    std::string master;                                // masked
    MemoryScan scan;

    explicit Secrets(int count) {
        for (int i = 0; i < count; ++i) {
            const std::array<std::string, 6> row = {
                "アカウント名" + randomHex(8), "利用者" + randomHex(8),
                "Pw" + randomHex(9),           "https://" + randomHex(8) + ".example.jp/",
                randomHex(8) + "@example.jp",  "備考の文章です" + randomHex(8)};
            std::array<std::string, 6> hidden;
            for (std::size_t c = 0; c < row.size(); ++c) {
                hidden[c] = MemoryScan::masked(row[c]);
                scan.add(hidden[c]);
                scan.add(MemoryScan::maskedUtf16(row[c]));
            }
            accounts.push_back(std::move(hidden));
        }
        const std::string plainMaster = "マスター" + randomHex(10);
        master = MemoryScan::masked(plainMaster);
        scan.add(master);
        scan.add(MemoryScan::maskedUtf16(plainMaster));
    }
};

void fill(OpenTable& table, const Secrets& secrets) {
    auto file = table.table();
    sqlite3* db = file->handle();
    file->writeTransaction([&] {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(db, "INSERT INTO Passwd VALUES (?,?,?,?,?,?)", -1, &stmt, nullptr),
            SQLITE_OK);
        for (const auto& row : secrets.accounts) {
            sqlite3_reset(stmt);
            for (int c = 0; c < 6; ++c) {
                const std::string text = unmasked(row[static_cast<std::size_t>(c)]);
                sqlite3_bind_text(stmt, c + 1, text.c_str(), -1, SQLITE_TRANSIENT);
            }
            ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        }
        sqlite3_finalize(stmt);
    });
}

// Reads every row as the grid does, changes one as a form does (a save), then locks as
// the program does: the queries let go, the table is closed.
void browseChangeAndLock(OpenTable& table, AccountModule& mo) {
    mo.All.setTable(&table);
    mo.All.setUpdateObject(&mo.QueryUpdate);
    mo.All.setCachedUpdates(true);
    mo.All.open();
    for (mo.All.first(); !mo.All.eof(); mo.All.next())
        for (int c = 0; c < mo.All.fieldCount(); ++c)
            EXPECT_FALSE(mo.All.field(c).asString().empty());
    mo.All.first();
    mo.All.edit();
    mo.All.setFieldText(5, "変更した備考");
    mo.All.post();
    mo.All.applyUpdates();
    mo.All.commitUpdates();
    mo.release();
    table.close();
    wipeUnusedStack();
}

class MemoryAfterLock : public testing::Test {
  protected:
    void SetUp() override {
        if (!kWipedOnFree) GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks";
        ASSERT_TRUE(EngineMemory::installed());
    }
    TableDir dir;
};

TEST_F(MemoryAfterLock, NoAccountTextOrMasterPasswordIsLeftAfterOneAndTenCycles) {
    Secrets secrets(40);
    const std::string path = dir.dir() + "Scan.db";
    OpenTable table(path);
    {
        const std::string master = unmasked(secrets.master);
        // The scan finds the master password where it is.
        EXPECT_GE(total(secrets.scan.scan()), 1);
        table.create(master, KdfParams::cheapest());
    }
    fill(table, secrets);

    // The scan finds what is there: the open table holds every text.
    {
        AccountModule mo;
        mo.All.setTable(&table);
        mo.All.open();
        mo.All.last();
        const std::vector<int> open = secrets.scan.scan();
        EXPECT_GE(total(open), static_cast<int>(secrets.accounts.size()));
        mo.release();
    }

    for (int cycle = 1; cycle <= 10; ++cycle) {
        if (cycle > 1) {
            const std::string master = unmasked(secrets.master);
            table.unlock(master);
        }
        AccountModule mo;
        browseChangeAndLock(table, mo);
        if (cycle == 1 || cycle == 10) {
            EXPECT_EQ(total(secrets.scan.scan()), 0) << "copies left after " << cycle << " cycles";
        }
    }
}

// An export of a table held in its file is read on two threads: neither the second
// thread's connection, nor its stack, nor the pieces it made keep a copy once locked.
TEST_F(MemoryAfterLock, NothingIsLeftOfAnExportReadOnTwoThreads) {
    Secrets secrets(40);
    OpenTable table(dir.dir() + "Export.db");
    {
        const std::string master = unmasked(secrets.master);
        table.create(master, KdfParams::cheapest());
    }
    fill(table, secrets);
    // Enough rows for several pieces, with the secret ones among them.
    auto file = table.table();
    file->writeTransaction([&] {
        for (int i = 0; i < 3000; ++i)
            file->exec(("INSERT INTO Passwd (ソフトウェア名) VALUES ('アカウント名" +
                        std::to_string(i) + "')")
                           .c_str());
    });
    file.reset();
    {
        AccountModule mo;
        mo.All.setTable(&table);
        mo.All.open();
        std::size_t bytes = 0;
        EXPECT_FALSE(tableexport::writeText(mo.All, tableexport::Encoding::ShiftJis,
                                            [&](std::string_view part) { bytes += part.size(); }));
        EXPECT_GT(bytes, 3000u * 7);
        mo.release();
    }
    table.close();
    wipeUnusedStack();
    EXPECT_EQ(total(secrets.scan.scan()), 0);
}

constexpr std::size_t kMiB = 1024 * 1024;

// Blocks keep their bytes through every change of size, whether they move between the
// heap, a mapping of small pages and one of huge pages, or stay in either.
TEST(SecretMemory, ResizeKeepsTheBytes) {
    const std::size_t big = SecretMemory::kMappedFrom;
    const std::pair<std::size_t, std::size_t> cases[] = {
        {100, 200},           {200, 100},          {100, big * 2},      {big * 2, 100},
        {big, big * 3},       {big * 3, big},      {big * 2, 5 * kMiB}, {5 * kMiB, 9 * kMiB},
        {9 * kMiB, 3 * kMiB}, {3 * kMiB, big * 2}, {5 * kMiB, 100},     {100, 5 * kMiB}};
    for (const auto& [from, to] : cases) {
        auto* block = static_cast<unsigned char*>(SecretMemory::allocate(from));
        ASSERT_NE(block, nullptr);
        ASSERT_GE(SecretMemory::sizeOf(block), from);
        for (std::size_t i = 0; i < from; ++i) block[i] = static_cast<unsigned char>(i * 7);
        auto* resized = static_cast<unsigned char*>(SecretMemory::resize(block, to));
        ASSERT_NE(resized, nullptr) << from << " -> " << to;
        ASSERT_GE(SecretMemory::sizeOf(resized), to);
        for (std::size_t i = 0; i < std::min(from, to); ++i)
            ASSERT_EQ(resized[i], static_cast<unsigned char>(i * 7))
                << from << " -> " << to << " at " << i;
        SecretMemory::release(resized);
    }
}

// A block freed or moved by the C library or by the engine leaves no copy behind.
TEST(WipeOnFree, FreedAndMovedBlocksLeaveNoCopy) {
    if (!kWipedOnFree) GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks";
    MemoryScan scan;
    std::vector<std::string> hidden;
    for (int i = 0; i < 4; ++i) {
        hidden.push_back(MemoryScan::masked("解放されるテキスト" + randomHex(12)));
        scan.add(hidden.back());
    }
    const auto place = [&](int i, void* at) {
        const std::string text = unmasked(hidden[static_cast<std::size_t>(i)]);
        std::memcpy(at, text.data(), text.size());
    };
    auto* freed = static_cast<char*>(std::malloc(200));
    place(0, freed);
    auto* moved = static_cast<char*>(std::malloc(100));
    place(1, moved);
    auto* engine = static_cast<char*>(sqlite3_malloc(300));
    place(2, engine);
    auto* secret = static_cast<char*>(SecretMemory::allocate(SecretMemory::kMappedFrom * 2));
    place(3, secret);
    ASSERT_EQ(scan.scan(), std::vector<int>({1, 1, 1, 1}));

    std::free(freed);
    moved = static_cast<char*>(std::realloc(moved, 1 << 20));
    engine = static_cast<char*>(sqlite3_realloc(engine, 1 << 20));
    secret = static_cast<char*>(SecretMemory::resize(secret, SecretMemory::kMappedFrom * 8));
    // The moved blocks keep their one copy where they are now.
    EXPECT_EQ(scan.scan(), std::vector<int>({0, 1, 1, 1}));
    std::free(moved);
    sqlite3_free(engine);
    SecretMemory::release(secret);
    EXPECT_EQ(scan.scan(), std::vector<int>({0, 0, 0, 0}));
}

// What the kernel says of the mapping holding at: its AnonHugePages in KiB, -1 when none
// holds it.
long hugePagesKiBAt(const void* at) {
    std::ifstream smaps("/proc/self/smaps");
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    bool inside = false;
    std::string line;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " ", &start, &end) == 2 &&
            line.find(':') > line.find(' ')) {
            inside = start <= address && address < end;
        } else if (inside && line.rfind("AnonHugePages:", 0) == 0) {
            return std::stol(line.substr(14));
        }
    }
    return -1;
}

bool kernelOffersHugePages() {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(mode, line);
    return line.find("[always]") != std::string::npos ||
           line.find("[madvise]") != std::string::npos;
}

// A large block (the decrypted image) is faulted in a huge page at a time where the
// kernel offers them, and keeps them when it grows and moves.
TEST(SecretMemory, ALargeBlockIsBackedByHugePages) {
    if (!kernelOffersHugePages()) GTEST_SKIP() << "transparent huge pages are off";
    auto* block = static_cast<unsigned char*>(SecretMemory::allocate(7 * kMiB));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5a, 7 * kMiB);
    EXPECT_GE(hugePagesKiBAt(block), 4096);
    block = static_cast<unsigned char*>(SecretMemory::resize(block, 20 * kMiB));
    ASSERT_NE(block, nullptr);
    std::memset(block + 7 * kMiB, 0x5a, 13 * kMiB);
    EXPECT_GE(hugePagesKiBAt(block), 16384);
    SecretMemory::release(block);
}

// A block of huge pages leaves no copy when it grows, shrinks or is freed.
TEST(WipeOnFree, AHugePageBlockLeavesNoCopy) {
    if (!kWipedOnFree) GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks";
    MemoryScan scan;
    const std::string front = MemoryScan::masked("先頭のテキスト" + randomHex(12));
    const std::string back = MemoryScan::masked("末尾のテキスト" + randomHex(12));
    scan.add(front);
    scan.add(back);
    const auto place = [](const std::string& masked, char* at) {
        const std::string text = unmasked(masked);
        std::memcpy(at, text.data(), text.size());
    };
    auto* block = static_cast<char*>(SecretMemory::allocate(6 * kMiB));
    ASSERT_NE(block, nullptr);
    place(front, block);
    // Across the boundary of two huge pages.
    place(back, block + 4 * kMiB - 5);
    ASSERT_EQ(scan.scan(), std::vector<int>({1, 1}));

    block = static_cast<char*>(SecretMemory::resize(block, 40 * kMiB));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(scan.scan(), std::vector<int>({1, 1}));
    // Cut off: the end goes back to the system wiped.
    block = static_cast<char*>(SecretMemory::resize(block, 3 * kMiB));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(scan.scan(), std::vector<int>({1, 0}));
    SecretMemory::release(block);
    EXPECT_EQ(scan.scan(), std::vector<int>({0, 0}));
}

}  // namespace
