// The engine reading a sealed table file in place: every read gives the image's own bytes,
// or zeros past its end, and a block that does not verify gives nothing but the error.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "container/ContainerFormat.h"
#include "container/SealedBlocks.h"
#include "container/SealedPageReader.h"
#include "container/TableFileError.h"
#include "store/SealedImageVfs.h"
#include "store/TableImageFile.h"
#include "support/FlipByte.h"
#include "support/TableFixture.h"

namespace {

// The image as the whole unlock decrypts it, and a reader of it in part.
struct Sealed {
    std::string image;
    std::shared_ptr<const SealedPageReader> reader;
};

Sealed sealedAt(const std::string& path) {
    TableImageFile file = TableImageFile::unlockKey(path, TableDir::kPassword);
    Sealed sealed;
    sealed.reader = file.pages();
    const TableImageFile::Image image = file.readBack();
    sealed.image.assign(reinterpret_cast<const char*>(image.bytes),
                        static_cast<std::size_t>(image.size));
    sqlite3_free(image.bytes);
    return sealed;
}

// Enough accounts, with long notes, for the image to span many blocks.
std::vector<Account> accounts(int count) {
    std::mt19937 rng(7);
    std::vector<Account> rows;
    for (int i = 0; i < count; ++i) {
        std::string notes;
        for (std::uint32_t n = rng() % 300; n > 0; --n) notes += rng() % 3 == 0 ? "備考" : "x";
        const std::string n = std::to_string(i);
        const std::string pw = std::to_string(rng());
        rows.push_back({"アカウント" + n, "user" + n, "pw-" + pw, "https://example.jp/" + n,
                        "m" + n + "@example.jp", notes});
    }
    return rows;
}

class Connection {
  public:
    explicit Connection(std::shared_ptr<const SealedPageReader> reader)
        : db_(sealedimagevfs::open(std::move(reader))) {}
    ~Connection() { sqlite3_close_v2(db_); }
    sqlite3* db() const { return db_; }
    // The engine's handle on the image, as the engine itself reads through it.
    sqlite3_file* file() const {
        sqlite3_file* file = nullptr;
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file);
        return file;
    }
    int read(std::string& out, std::uint64_t offset, std::size_t size) const {
        out.assign(size, '\xAA');
        return file()->pMethods->xRead(file(), out.data(), static_cast<int>(size),
                                       static_cast<sqlite3_int64>(offset));
    }

  private:
    sqlite3* db_;
};

constexpr std::uint64_t kBlock = container::kBlockSize;

TEST(SealedImageVfs, ReadsGiveTheImageBytesAndZerosPastItsEnd) {
    TableDir dir;
    dir.createTable(accounts(600));
    const Sealed sealed = sealedAt(dir.tablePath());
    ASSERT_TRUE(sealed.reader);
    const std::uint64_t size = sealed.image.size();
    ASSERT_GT(size, 20 * kBlock);
    Connection connection(sealed.reader);
    sqlite3_int64 fileSize = 0;
    ASSERT_EQ(connection.file()->pMethods->xFileSize(connection.file(), &fileSize), SQLITE_OK);
    EXPECT_EQ(static_cast<std::uint64_t>(fileSize), size);

    struct Read {
        std::uint64_t offset;
        std::size_t size;
    };
    // The engine's first read, whole blocks, reads across a boundary, and at and past the end.
    std::vector<Read> reads = {{0, 100},
                               {0, kBlock},
                               {kBlock, kBlock},
                               {kBlock - 1, 2},
                               {3 * kBlock - 7, 2 * kBlock + 20},
                               {size - 1, 1},
                               {size - 10, 100},
                               {size - kBlock, kBlock},
                               {size, 10},
                               {size + 5 * kBlock, kBlock}};
    std::mt19937_64 rng(11);
    for (int i = 0; i < 400; ++i)
        reads.push_back(
            {rng() % (size + kBlock), 1 + static_cast<std::size_t>(rng() % (3 * kBlock))});
    for (const Read& r : reads) {
        std::string got;
        const int rc = connection.read(got, r.offset, r.size);
        const std::size_t held =
            r.offset >= size ? 0 : std::min<std::uint64_t>(r.size, size - r.offset);
        const std::string expected =
            sealed.image.substr(std::min<std::uint64_t>(r.offset, size), held) +
            std::string(r.size - held, '\0');
        EXPECT_EQ(rc, held == r.size ? SQLITE_OK : SQLITE_IOERR_SHORT_READ)
            << r.offset << "+" << r.size;
        EXPECT_TRUE(got == expected) << r.offset << "+" << r.size;
    }
    EXPECT_FALSE(sealedimagevfs::readFailure(connection.db()));
}

TEST(SealedImageVfs, ADamagedBlockGivesNothingAndIsKeptAsTheFilesDamage) {
    TableDir dir;
    dir.createTable(accounts(600));
    const std::string original = sealedAt(dir.tablePath()).image;
    dir.table().release();
    const std::uint64_t middle = std::filesystem::file_size(dir.tablePath()) / 2;
    flipByte(dir.tablePath(), middle);
    // The middle of the file lies among the blocks, not in the block table after them.
    ASSERT_LT(middle, sealedblocks::tableOffset(original.size()));
    const std::uint64_t block = (middle - container::kHeaderSize) / container::kBlockSize;
    // The key and header still hold: only the block read says the file is damaged.
    TableImageFile file = TableImageFile::unlockKey(dir.tablePath(), TableDir::kPassword);
    const auto reader = file.pages();
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->imageSize(), original.size());

    Connection connection(reader);
    std::vector<std::uint64_t> damaged;
    for (std::uint64_t at = 0; at < original.size(); at += kBlock) {
        const std::size_t size = std::min<std::uint64_t>(kBlock, original.size() - at);
        std::string got;
        const int rc = connection.read(got, at, size);
        if (rc == SQLITE_OK) {
            EXPECT_TRUE(got == original.substr(at, size)) << "block at " << at;
            continue;
        }
        damaged.push_back(at / kBlock);
        EXPECT_EQ(rc, SQLITE_IOERR_READ) << "block at " << at;
        EXPECT_EQ(got, std::string(size, '\0')) << "block at " << at;
    }
    EXPECT_EQ(damaged, std::vector<std::uint64_t>{block});
    const std::exception_ptr failure = sealedimagevfs::readFailure(connection.db());
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), DamagedTableFile);

    // Through the engine: a statement that reads every row fails, it gives no row.
    Connection engine(reader);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(engine.db(), "SELECT count(*), sum(length(備考)) FROM Passwd", -1,
                                 &stmt, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_IOERR_READ);
    sqlite3_finalize(stmt);
    EXPECT_TRUE(sealedimagevfs::readFailure(engine.db()));
}

TEST(SealedImageVfs, OpensOnlyTheReaderItWasGivenAndNothingBeside) {
    TableDir dir;
    dir.createTable(accounts(5));
    const Sealed sealed = sealedAt(dir.tablePath());
    Connection connection(sealed.reader);
    sqlite3_vfs* vfs = sqlite3_vfs_find(sealedimagevfs::kName);
    ASSERT_TRUE(vfs);
    // A name no open is waiting under, a journal, a file to write: none opens.
    struct Case {
        const char* name;
        int flags;
    };
    const Case cases[] = {
        {"vantry-sealed-0", SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB},
        {"vantry-sealed-0-journal", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MAIN_JOURNAL},
        {nullptr, SQLITE_OPEN_READWRITE | SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_DELETEONCLOSE},
    };
    for (const Case& c : cases) {
        std::vector<char> file(static_cast<std::size_t>(vfs->szOsFile));
        auto* handle = reinterpret_cast<sqlite3_file*>(file.data());
        int out = 0;
        EXPECT_NE(vfs->xOpen(vfs, c.name, handle, c.flags, &out), SQLITE_OK)
            << (c.name ? c.name : "temp");
        EXPECT_EQ(handle->pMethods, nullptr);
    }
    // The engine is told the image never changes and has no journal: it writes nothing.
    EXPECT_EQ(sqlite3_exec(connection.db(), "CREATE TABLE t (x)", nullptr, nullptr, nullptr),
              SQLITE_READONLY);
    std::string got;
    EXPECT_EQ(connection.file()->pMethods->xWrite(connection.file(), "x", 1, 0), SQLITE_READONLY);
    EXPECT_EQ(connection.file()->pMethods->xTruncate(connection.file(), 0), SQLITE_READONLY);
    EXPECT_EQ(connection.read(got, 0, 16), SQLITE_OK);
    EXPECT_EQ(got, sealed.image.substr(0, 16));
}

}  // namespace
