// A table held in its sealed file rather than whole in memory: chosen by the image's size,
// every write saved with nothing of it held after, a failed save leaving the file and the
// rows as saved, a block changed on disk behind the program taken for damage, and an image
// that shrinks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "container/ContainerFormat.h"
#include "container/FileHandle.h"
#include "container/SealedBlocks.h"
#include "container/SealedFile.h"
#include "container/TableFileError.h"
#include "store/PagedImage.h"
#include "store/SealedImageVfs.h"
#include "store/TableFile.h"
#include "support/FileGrowthLimit.h"
#include "support/FlipByte.h"
#include "support/TableFixture.h"

namespace {

using Table = std::shared_ptr<TableFile>;
using Rows = std::vector<Account>;
// The accounts a table must hold, by name: in the order the rows are read in.
using Model = std::map<std::string, Account>;

Rows rowsOf(const Model& model) {
    Rows rows;
    for (const auto& [name, row] : model) rows.push_back(row);
    return rows;
}

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint64_t imageSizeOf(const std::string& path) {
    return SealedFile::parse(path, FileHandle::readWhole(path)).imageSize();
}

// The decrypted image of the file at path.
std::string imageOf(const std::string& path) {
    const SealedFile sealed = SealedFile::parse(path, FileHandle::readWhole(path));
    std::string image(sealed.imageSize(), '\0');
    sealed.open(sealed.deriveKey(TableDir::kPassword),
                reinterpret_cast<unsigned char*>(image.data()));
    return image;
}

// Runs sql with values bound, to its end; a failure as the table words it.
void run(const TableFile& table, const std::string& sql, const std::vector<std::string>& values) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(table.handle(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        table.fail(sql);
    for (std::size_t i = 0; i < values.size(); ++i)
        sqlite3_bind_text(stmt, static_cast<int>(i + 1), values[i].c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) table.fail(sql);
}

// Every account as a statement of its own reads it on the table's connection now.
Rows rowsThrough(const TableFile& table) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(table.handle(), "SELECT * FROM Passwd ORDER BY ソフトウェア名", -1,
                           &stmt, nullptr) != SQLITE_OK)
        table.fail("SELECT");
    Rows rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        Account row;
        for (int i = 0; i < 6; ++i) {
            const auto* text = sqlite3_column_text(stmt, i);
            row[static_cast<std::size_t>(i)] = text ? reinterpret_cast<const char*>(text) : "";
        }
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) table.fail("SELECT");
    return rows;
}

std::string integrityOf(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    std::string result;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        result += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return result;
}

// Notes from none to some that take pages of their own.
std::string notes(std::mt19937& rng) {
    const std::size_t length = rng() % 4 == 0 ? 1500 + rng() % 3000 : rng() % 400;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + rng() % 26);
    return text;
}

Account account(int n, std::mt19937& rng) {
    const std::string id = std::to_string(10000 + n);
    return {
        "account-" + id,    "user" + id, "pw" + std::to_string(rng()), "https://example.jp/" + id,
        id + "@example.jp", notes(rng)};
}

void insert(const TableFile& table, Model& model, const Account& row) {
    run(table, "INSERT INTO Passwd VALUES (?,?,?,?,?,?)",
        {row[0], row[1], row[2], row[3], row[4], row[5]});
    model[row[0]] = row;
}

// A name of the model, at random.
std::string anyName(const Model& model, std::mt19937& rng) {
    return std::next(model.begin(), static_cast<std::ptrdiff_t>(rng() % model.size()))->first;
}

// The bound on images held whole, for one test; the program's own after it.
class WholeUpTo {
  public:
    explicit WholeUpTo(std::uint64_t bytes) { TableFile::setWholeUpTo(bytes); }
    ~WholeUpTo() { TableFile::setWholeUpTo(TableFile::kWholeUpTo); }
    WholeUpTo(const WholeUpTo&) = delete;
    WholeUpTo& operator=(const WholeUpTo&) = delete;
};

class TableInFile : public testing::Test {
  protected:
    // The table of rows, created and unlocked again held in its file.
    Table createInFile(const Model& rows) {
        dir.createTable(rowsOf(rows));
        return unlock(TableFile::Residence::InFile);
    }
    Table unlock(TableFile::Residence residence) {
        dir.table().close();
        dir.table().unlock(TableDir::kPassword, residence);
        return dir.table().table();
    }
    std::string path() const { return dir.tablePath(); }
    static Model accounts(int count, std::mt19937& rng) {
        Model model;
        for (int n = 0; n < count; ++n) {
            const Account row = account(n, rng);
            model[row[0]] = row;
        }
        return model;
    }

    TableDir dir;
};

TEST_F(TableInFile, ByItsSizeATableIsHeldInItsFileOnlyWhenLargerThanTheBound) {
    std::mt19937 rng(1);
    const Model model = accounts(30, rng);
    dir.createTable(rowsOf(model));
    const std::uint64_t size = imageSizeOf(path());
    struct Case {
        const char* name;
        std::uint64_t bound;
        TableFile::Residence residence;
        bool inFile;
    };
    const Case cases[] = {
        {"by size, the bound just below the image", size - 1, TableFile::Residence::BySize, true},
        {"by size, the bound at the image", size, TableFile::Residence::BySize, false},
        {"whole, whatever the bound", 0, TableFile::Residence::Whole, false},
        {"in its file, whatever the bound", TableFile::kWholeUpTo, TableFile::Residence::InFile,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WholeUpTo bound(c.bound);
        const Table table = unlock(c.residence);
        EXPECT_EQ(table->inFile(), c.inFile);
        EXPECT_EQ(rowsThrough(*table), rowsOf(model));
    }

    // A new table, by the size of its first image: that of an empty table.
    std::uint64_t empty = 0;
    {
        TableDir probe;
        probe.createTable();
        empty = imageSizeOf(probe.tablePath());
    }
    for (const bool below : {true, false}) {
        SCOPED_TRACE(below ? "new, the bound below its image" : "new, the bound at its image");
        const WholeUpTo bound(below ? empty - 1 : empty);
        TableDir other;
        other.createTable();
        EXPECT_EQ(imageSizeOf(other.tablePath()), empty);
        EXPECT_EQ(other.table().table()->inFile(), below);
        // Written and saved as it is held.
        const Table table = other.table().table();
        Model rows;
        table->writeTransaction([&] { insert(*table, rows, account(1, rng)); });
        EXPECT_EQ(TableDir::rowsAt(other.tablePath()), rowsOf(rows));
    }
}

TEST_F(TableInFile, EveryWriteIsSavedAndNoChangeStaysHeldAfterIt) {
    std::mt19937 rng(2);
    Model model = accounts(40, rng);
    const Table table = createInFile(model);
    ASSERT_TRUE(table->inFile());
    const PagedImage* image = sealedimagevfs::writableImage(table->handle());
    ASSERT_TRUE(image);
    int next = 40;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        table->writeTransaction([&] {
            for (unsigned k = rng() % 30; k > 0; --k) insert(*table, model, account(next++, rng));
            for (unsigned k = rng() % 10; k > 0 && !model.empty(); --k) {
                Account& row = model[anyName(model, rng)];
                row[2] = "changed" + std::to_string(rng());
                row[5] = notes(rng);
                run(*table, "UPDATE Passwd SET パスワード = ?, 備考 = ? WHERE ソフトウェア名 = ?",
                    {row[2], row[5], row[0]});
            }
            for (unsigned k = rng() % 8; k > 0 && !model.empty(); --k) {
                const std::string name = anyName(model, rng);
                run(*table, "DELETE FROM Passwd WHERE ソフトウェア名 = ?", {name});
                model.erase(name);
            }
        });
        EXPECT_EQ(image->changedBlocks(), 0u);
        EXPECT_EQ(TableDir::rowsAt(path()), rowsOf(model));
        EXPECT_EQ(rowsThrough(*table), rowsOf(model));
    }
    const Table whole = unlock(TableFile::Residence::Whole);
    EXPECT_FALSE(whole->inFile());
    EXPECT_EQ(rowsThrough(*whole), rowsOf(model));
    EXPECT_EQ(integrityOf(whole->handle()), "ok");
}

// The save fails (no file may grow): the file stays as it was, and the connection, whose
// engine had cached the committed pages, reads the rows as saved, also while another
// statement was left open midway through its rows.
TEST_F(TableInFile, AFailedSaveLeavesTheFileAndTheRowsAsSavedAndTheNextWriteSaves) {
    std::mt19937 rng(3);
    Model model = accounts(80, rng);
    const Table table = createInFile(model);
    ASSERT_TRUE(table->inFile());
    const PagedImage* image = sealedimagevfs::writableImage(table->handle());
    int next = 80;
    struct Write {
        const char* name;
        std::function<void(Model&)> apply;
    };
    const Write writes[] = {
        {"new accounts",
         [&](Model& m) {
             std::mt19937 same(static_cast<unsigned>(next));
             for (int k = 0; k < 30; ++k) insert(*table, m, account(next + k, same));
         }},
        {"notes made longer than a page and shorter",
         [&](Model& m) {
             int k = 0;
             for (auto& [name, row] : m) {
                 row[5] = ++k % 2 ? std::string(3000 + k, 'n') : "short";
                 run(*table, "UPDATE Passwd SET 備考 = ? WHERE ソフトウェア名 = ?", {row[5], name});
             }
         }},
        {"every other account deleted",
         [&](Model& m) {
             int k = 0;
             for (auto it = m.begin(); it != m.end();) {
                 if (++k % 2) {
                     ++it;
                     continue;
                 }
                 run(*table, "DELETE FROM Passwd WHERE ソフトウェア名 = ?", {it->first});
                 it = m.erase(it);
             }
         }},
    };
    for (const bool readerOpen : {false, true}) {
        for (const Write& write : writes) {
            SCOPED_TRACE(std::string(write.name) + (readerOpen ? ", a reader open" : ""));
            const std::string before = bytesOf(path());
            sqlite3_stmt* reader = nullptr;
            if (readerOpen) {
                ASSERT_EQ(sqlite3_prepare_v2(table->handle(), "SELECT * FROM Passwd", -1, &reader,
                                             nullptr),
                          SQLITE_OK);
                ASSERT_EQ(sqlite3_step(reader), SQLITE_ROW);
            }
            bool refused = false;
            {
                const FileGrowthLimit limit(100);
                try {
                    Model attempt = model;
                    table->writeTransaction([&] { write.apply(attempt); });
                } catch (const TableFileSaveFailed&) {
                    refused = true;
                }
            }
            sqlite3_finalize(reader);
            EXPECT_TRUE(refused);
            EXPECT_FALSE(table->lost());
            EXPECT_EQ(bytesOf(path()), before);
            EXPECT_EQ(image->changedBlocks(), 0u);
            EXPECT_EQ(rowsThrough(*table), rowsOf(model));
            EXPECT_EQ(integrityOf(table->handle()), "ok");

            table->writeTransaction([&] { write.apply(model); });
            EXPECT_EQ(TableDir::rowsAt(path()), rowsOf(model));
            EXPECT_EQ(rowsThrough(*table), rowsOf(model));
        }
        next += 30;
    }
}

// The block on disk that holds one account is changed behind the program (the file keeps
// its header). A write to that account needs the block: read by the engine, or, when the
// engine has it cached already, read by the image to be changed. Either way the write is
// refused as the file's damage and nothing is written.
TEST_F(TableInFile, ABlockChangedOnDiskFailsTheWriteThatNeedsItAsDamage) {
    for (const bool cachedFirst : {false, true}) {
        SCOPED_TRACE(cachedFirst ? "the account read before" : "the account not read before");
        dir = TableDir();
        std::mt19937 rng(4);
        Model model = accounts(200, rng);
        const std::string target = std::next(model.begin(), 120)->first;
        const std::string marker = "marker-of-the-target-account";
        model[target][5] = marker;
        const Table table = createInFile(model);
        ASSERT_TRUE(table->inFile());
        const std::string image = imageOf(path());
        const std::size_t at = image.find(marker);
        ASSERT_NE(at, std::string::npos);
        const std::uint64_t block = at / container::kBlockSize;
        ASSERT_GT(block, 0u);
        if (cachedFirst) run(*table, "SELECT 備考 FROM Passwd WHERE ソフトウェア名 = ?", {target});
        flipByte(path(), sealedblocks::offsetOf(container::kFormatVersion, block) + 300);
        const std::string altered = bytesOf(path());

        std::string message;
        try {
            table->writeTransaction([&] {
                run(*table, "UPDATE Passwd SET 備考 = 'changed' WHERE ソフトウェア名 = ?",
                    {target});
            });
        } catch (const DamagedTableFile& e) {
            message = e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not refused as damage: " << e.what();
        }
        EXPECT_NE(message.find(path()), std::string::npos) << message;
        EXPECT_NE(message.find(dbtext::kDamagedTableFile), std::string::npos) << message;
        EXPECT_EQ(bytesOf(path()), altered);
    }
}

// Most accounts deleted and the image vacuumed: the engine cuts the image short. New
// accounts then grow it again before the save, over what was cut off.
TEST_F(TableInFile, AnImageCutShortByAVacuumAndGrownAgainIsSavedWhole) {
    std::mt19937 rng(5);
    Model model = accounts(300, rng);
    const Table table = createInFile(model);
    ASSERT_TRUE(table->inFile());
    const PagedImage* image = sealedimagevfs::writableImage(table->handle());
    const std::uint64_t full = image->size();
    table->writeTransaction([&] {
        for (int k = 0; k < 270; ++k) {
            const std::string name = anyName(model, rng);
            run(*table, "DELETE FROM Passwd WHERE ソフトウェア名 = ?", {name});
            model.erase(name);
        }
    });
    EXPECT_EQ(imageSizeOf(path()), full);  // deleted pages stay in the image as free pages
    ASSERT_EQ(sqlite3_exec(table->handle(), "VACUUM", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(table->handle());
    const std::uint64_t cut = image->size();
    EXPECT_LT(cut, full / 4);
    EXPECT_EQ(rowsThrough(*table), rowsOf(model));

    table->writeTransaction([&] {
        for (int k = 0; k < 60; ++k) insert(*table, model, account(1000 + k, rng));
    });
    EXPECT_GT(image->size(), cut);
    EXPECT_EQ(imageSizeOf(path()), image->size());
    EXPECT_EQ(image->changedBlocks(), 0u);
    EXPECT_EQ(rowsThrough(*table), rowsOf(model));
    EXPECT_EQ(integrityOf(table->handle()), "ok");

    const Table whole = unlock(TableFile::Residence::Whole);
    EXPECT_EQ(rowsThrough(*whole), rowsOf(model));
    EXPECT_EQ(integrityOf(whole->handle()), "ok");
}

}  // namespace
