// Version 4 table files: a save copies the blocks it did not change with their nonces and
// MACs, and the keyed hash over the header and the block table keeps any block, entry or
// table of another save, or of another place, from passing as this file's.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "container/ContainerFormat.h"
#include "container/ContainerKey.h"
#include "container/SealedBlocks.h"
#include "container/SealedFile.h"
#include "container/TableFileError.h"
#include "store/TableFile.h"
#include "support/FileBytes.h"
#include "support/TableFixture.h"

namespace {

using Bytes = FileBytes;
using container::kBlockSize;
using container::kEntrySize;
using container::kNonceSize;
using container::kSealDigestSize;
using Residence = TableFile::Residence;

container::Header headerOf(const Bytes& file) {
    container::Header header;
    EXPECT_EQ(container::decode(file.data(), file.size(), header), container::ParseResult::Ok);
    return header;
}

// Where the pieces of a version 4 file of an image of size bytes lie.
struct Layout {
    std::uint64_t size = 0;
    std::uint64_t blocks = 0;

    explicit Layout(const Bytes& file) : size(headerOf(file).imageSize) {
        blocks = container::blockCount(size);
    }
    std::size_t block(std::uint64_t i) const {
        return static_cast<std::size_t>(sealedblocks::offsetOf(container::kVersion4, i));
    }
    std::size_t blockLength(std::uint64_t i) const { return sealedblocks::plainSize(size, i); }
    std::size_t entry(std::uint64_t i) const {
        return static_cast<std::size_t>(sealedblocks::tableOffset(size) + i * kEntrySize);
    }
    std::size_t digest() const { return entry(blocks); }
};

bool sameAt(const Bytes& a, const Bytes& b, std::size_t at, std::size_t length) {
    return std::equal(a.begin() + at, a.begin() + at + length, b.begin() + at);
}

void copyAt(Bytes& to, const Bytes& from, std::size_t at, std::size_t length) {
    std::copy(from.begin() + at, from.begin() + at + length, to.begin() + at);
}

Account noted(int i) {
    // Notes long enough that a few hundred accounts span dozens of blocks.
    return {
        "software " + std::to_string(1000 + i),           "user " + std::to_string(i), "pw", "", "",
        std::string(300, static_cast<char>('a' + i % 26))};
}

// Sets the note of one account to a note of the same length, so that the image keeps its
// size.
void changeNote(const TableDir& dir, std::vector<Account>& rows, int i) {
    const std::string note(rows[i][5].size(), '#');
    dir.change([&](sqlite3* db) {
        const std::string sql =
            "UPDATE Passwd SET 備考 = '" + note + "' WHERE ソフトウェア名 = '" + rows[i][0] + "'";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_changes(db), 1);
    });
    rows[i][5] = note;
}

class TableKeptBlocks : public testing::Test {
  protected:
    // The table held in its file, saved by a write (older), then again with another
    // account changed (newer).
    void SetUp() override {
        for (int i = 0; i < 300; ++i) rows.push_back(noted(i));
        dir.createTable(rows);
        dir.table().close();
        dir.table().unlock(TableDir::kPassword, Residence::InFile);
        ASSERT_TRUE(dir.table().table()->inFile());
        changeNote(dir, rows, 10);
        older = bytesOf(path());
        changeNote(dir, rows, 150);
        newer = bytesOf(path());
        dir.table().close();
    }
    std::string path() const { return dir.tablePath(); }

    TableDir dir;
    std::vector<Account> rows;
    Bytes older;
    Bytes newer;
};

TEST_F(TableKeptBlocks, ASaveCopiesTheBlocksItDidNotChangeAndANewKeySealsEveryBlockAnew) {
    const Layout layout(newer);
    ASSERT_EQ(Layout(older).size, layout.size);
    ASSERT_EQ(newer.size(), older.size());
    ASSERT_GE(layout.blocks, 20u);
    EXPECT_EQ(headerOf(newer).version, container::kVersion4);
    // A new save nonce, drawn by the save.
    EXPECT_FALSE(sameAt(older, newer, 40, container::kSaveNonceSize));

    std::uint64_t kept = 0;
    for (std::uint64_t i = 0; i < layout.blocks; ++i) {
        const bool block = sameAt(older, newer, layout.block(i), layout.blockLength(i));
        const bool entry = sameAt(older, newer, layout.entry(i), kEntrySize);
        // A block copied keeps its entry; one sealed anew has a nonce of its own.
        EXPECT_EQ(block, entry) << "block " << i;
        kept += block ? 1 : 0;
    }
    // One account changed touches a few pages (the engine's header, the row's, its
    // indexes'), whatever the table's size.
    EXPECT_LT(kept, layout.blocks);
    EXPECT_LE(layout.blocks - kept, 8u) << kept << " of " << layout.blocks << " kept";
    EXPECT_EQ(dir.rows(), rows);

    // A new password: every block sealed anew under the new key.
    const std::string password = "another master password";
    dir.table().unlock(TableDir::kPassword, Residence::InFile);
    dir.table().table()->changePassword(password, TableDir::cheap());
    dir.table().close();
    const Bytes rekeyed = bytesOf(path());
    ASSERT_EQ(rekeyed.size(), newer.size());
    for (std::uint64_t i = 0; i < layout.blocks; ++i) {
        EXPECT_FALSE(sameAt(newer, rekeyed, layout.block(i), layout.blockLength(i))) << i;
        EXPECT_FALSE(sameAt(newer, rekeyed, layout.entry(i), kEntrySize)) << i;
    }
    EXPECT_EQ(TableDir::rowsAt(path(), password), rows);
    EXPECT_THROW(TableFile::unlock(path(), TableDir::kPassword), WrongPassword);
}

// Every alteration is refused as damage whether the table is to be held whole or in its
// file, and the file is left as it was.
TEST_F(TableKeptBlocks, ABlockEntryOrTableNotOfThisSaveIsRefusedAsDamage) {
    const Layout layout(newer);
    ASSERT_EQ(Layout(older).size, layout.size);
    // A block the second save changed, and one it copied.
    std::optional<std::uint64_t> changed;
    std::optional<std::uint64_t> copied;
    for (std::uint64_t i = 0; i < layout.blocks; ++i) {
        const bool same = sameAt(older, newer, layout.block(i), layout.blockLength(i));
        if (!same && !changed) changed = i;
        if (same && i > 0 && !copied) copied = i;
    }
    ASSERT_TRUE(changed);
    ASSERT_TRUE(copied);
    const std::uint64_t c = *changed;
    const std::uint64_t k = *copied;
    ASSERT_LT(k + 2, layout.blocks);  // k + 1 is a whole block too
    const std::size_t table = layout.entry(0);
    const auto flip = [](std::size_t at) { return [at](Bytes& b) { b.at(at) ^= 0x01; }; };
    const auto cut = [](std::size_t size) { return [size](Bytes& b) { b.resize(size); }; };
    const struct {
        const char* name;
        std::function<void(Bytes&)> alter;
        // The file's size does not fit its header: refused before a key is derived, so a
        // wrong password reads as damage too.
        bool beforeKey;
    } cases[] = {
        {"a copied block's byte flipped", flip(layout.block(k) + 17), false},
        {"a changed block's byte flipped", flip(layout.block(c) + 1000), false},
        {"an entry's nonce flipped", flip(layout.entry(k) + 3), false},
        {"an entry's MAC flipped", flip(layout.entry(k) + kNonceSize + 5), false},
        {"the keyed hash flipped", flip(layout.digest() + kSealDigestSize / 2), false},
        {"two blocks swapped with their entries",
         [&](Bytes& b) {
             const Bytes copy = b;
             for (const auto& [to, from] : {std::pair{k, k + 1}, std::pair{k + 1, k}}) {
                 std::copy_n(copy.begin() + layout.block(from), kBlockSize,
                             b.begin() + layout.block(to));
                 std::copy_n(copy.begin() + layout.entry(from), kEntrySize,
                             b.begin() + layout.entry(to));
             }
         },
         false},
        // Opens under the key at its index: only the keyed hash tells it is not this save's.
        {"the older save's block and entry where the newer changed it",
         [&](Bytes& b) {
             copyAt(b, older, layout.block(c), layout.blockLength(c));
             copyAt(b, older, layout.entry(c), kEntrySize);
         },
         false},
        {"the older save's table and keyed hash with the newer blocks",
         [&](Bytes& b) { copyAt(b, older, table, b.size() - table); }, false},
        {"the older save's table under the newer keyed hash",
         [&](Bytes& b) { copyAt(b, older, table, layout.digest() - table); }, false},
        {"cut inside the block table", cut(table + kEntrySize + 7), true},
        {"cut at the keyed hash", cut(layout.digest()), true},
        {"cut inside the keyed hash", cut(layout.digest() + 10), true},
        {"a byte appended", [](Bytes& b) { b.push_back(0); }, true},
        {"an entry's worth appended", [](Bytes& b) { b.resize(b.size() + kEntrySize); }, true},
    };
    for (const auto& kase : cases) {
        SCOPED_TRACE(kase.name);
        Bytes bytes = newer;
        kase.alter(bytes);
        ASSERT_NE(bytes, newer);
        writeBytes(path(), bytes);
        for (const Residence residence : {Residence::Whole, Residence::InFile}) {
            SCOPED_TRACE(residence == Residence::Whole ? "whole" : "in its file");
            EXPECT_THROW(TableFile::unlock(path(), TableDir::kPassword, residence),
                         DamagedTableFile);
            EXPECT_EQ(bytesOf(path()), bytes);
        }
        if (kase.beforeKey)
            EXPECT_THROW(TableFile::unlock(path(), "not the password"), DamagedTableFile);
        else
            EXPECT_THROW(TableFile::unlock(path(), "not the password"), WrongPassword);
    }
    writeBytes(path(), newer);
    for (const Residence residence : {Residence::Whole, Residence::InFile}) {
        const auto table = TableFile::unlock(path(), TableDir::kPassword, residence);
        EXPECT_EQ(table->inFile(), residence == Residence::InFile);
        EXPECT_EQ(table->accountCount(), static_cast<std::int64_t>(rows.size()));
    }
    EXPECT_EQ(dir.rows(), rows);
}

// A version 3 file is read in its file; its next save writes version 4, every block new.
TEST_F(TableKeptBlocks, AVersionThreeFileIsHeldInItsFileAndSavedAsVersionFour) {
    const SealedFile sealed = SealedFile::parse(path(), newer);
    const ContainerKey key = sealed.deriveKey(TableDir::kPassword);
    Bytes image(sealed.imageSize());
    sealed.open(key, image.data());
    Bytes version3;
    SealedFile::writeVersion3(key, image.data(), image.size(),
                              [&version3](const unsigned char* bytes, std::size_t n) {
                                  version3.insert(version3.end(), bytes, bytes + n);
                              });
    ASSERT_EQ(headerOf(version3).version, container::kVersion3);
    writeBytes(path(), version3);

    dir.table().unlock(TableDir::kPassword, Residence::InFile);
    ASSERT_TRUE(dir.table().table()->inFile());
    EXPECT_EQ(dir.table().table()->accountCount(), static_cast<std::int64_t>(rows.size()));
    EXPECT_EQ(dir.rows(), rows);
    dir.change([](sqlite3* db) {
        ASSERT_EQ(sqlite3_exec(db, "DELETE FROM Passwd WHERE ソフトウェア名 = 'software 1000'",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    });
    dir.table().close();
    const Bytes saved = bytesOf(path());
    const container::Header header = headerOf(saved);
    EXPECT_EQ(header.version, container::kVersion4);
    EXPECT_EQ(header.cipher, container::kCipherKeptBlocks);
    rows.erase(rows.begin());
    for (const Residence residence : {Residence::Whole, Residence::InFile}) {
        const auto table = TableFile::unlock(path(), TableDir::kPassword, residence);
        EXPECT_EQ(table->accountCount(), static_cast<std::int64_t>(rows.size()));
    }
    EXPECT_EQ(dir.rows(), rows);
}

}  // namespace
