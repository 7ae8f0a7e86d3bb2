// The table file's sealed image in blocks opened alone: written and read whole on several
// threads, any stretch read in part, and every way a block can be lost, moved, swapped
// with one of another save or changed refused as damage, in whole reads and in part.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <random>

#include "container/ContainerFormat.h"
#include "container/ContainerKey.h"
#include "container/SealedBlocks.h"
#include "container/SealedFile.h"
#include "container/SealedFileReader.h"
#include "container/SealedPageReader.h"
#include "container/TableFileError.h"
#include "store/TableFile.h"
#include "support/FileBytes.h"
#include "support/TableFixture.h"

namespace {

using Bytes = FileBytes;
using container::kBlockOverhead;
using container::kBlockSize;
using container::kEntrySize;
using container::kFormatVersion;
using container::kHeaderSize;
using container::kSealDigestSize;

const ContainerKey& cheapKey() {
    static const ContainerKey key = ContainerKey::derive(
        "pw", KdfParams::cheapest(), container::Salt{}, container::kKdfArgon2id13Nfc);
    return key;
}

std::size_t blockAt(std::uint64_t index) {
    return static_cast<std::size_t>(sealedblocks::offsetOf(kFormatVersion, index));
}

// Where block index's nonce and MAC lie in a file of the current version.
std::size_t entryAt(std::uint64_t imageSize, std::uint64_t index) {
    return static_cast<std::size_t>(sealedblocks::tableOffset(imageSize) + index * kEntrySize);
}

// The image as a version 3 file would hold it, in memory.
Bytes asVersion3(const ContainerKey& key, const Bytes& image) {
    Bytes out;
    SealedFile::writeVersion3(key, image.data(), image.size(),
                              [&out](const unsigned char* bytes, std::size_t n) {
                                  out.insert(out.end(), bytes, bytes + n);
                              });
    return out;
}

Bytes randomImage(std::size_t size) {
    Bytes image(size);
    if (size) randombytes_buf(image.data(), image.size());
    return image;
}

TEST(TableBlocks, ImagesAroundTheBlockSizeComeBackWholeAndInAnyPart) {
    TableDir dir;
    const std::string path = dir.dir() + "image.db";
    // The larger ones span many of the pieces the save seals on several threads.
    const std::vector<std::size_t> sizes = {0,
                                            1,
                                            kBlockSize - 1,
                                            kBlockSize,
                                            kBlockSize + 1,
                                            64 * kBlockSize - 1,
                                            64 * kBlockSize,
                                            64 * kBlockSize + 1,
                                            700 * kBlockSize + 5};
    std::mt19937_64 random(7);
    // Version 3 is still read, whole and in part.
    std::vector<std::pair<std::uint16_t, std::size_t>> files;
    for (const std::uint16_t version : {container::kVersion4, container::kVersion3})
        for (const std::size_t size : sizes) files.emplace_back(version, size);
    for (const auto& [version, size] : files) {
        SCOPED_TRACE("version " + std::to_string(version) + ", " + std::to_string(size));
        const Bytes image = randomImage(size);
        const bool current = version == kFormatVersion;
        if (current)
            SealedFile::save(path, cheapKey(), image.data(), image.size());
        else
            writeBytes(path, asVersion3(cheapKey(), image));
        const FileHandle saved = FileHandle::openToRead(path);
        const Bytes file = bytesOf(path);
        const std::uint64_t blocks = container::blockCount(size);
        ASSERT_EQ(file.size(), current ? kHeaderSize + size + blocks * kEntrySize + kSealDigestSize
                                       : kHeaderSize + size + blocks * kBlockOverhead);
        EXPECT_EQ(file[8], version);
        EXPECT_EQ(file[11], current ? container::kCipherKeptBlocks : container::kCipherBlocks);

        const SealedFileReader reader(path, saved);
        ASSERT_EQ(reader.imageSize(), size);
        Bytes opened(size + 1, 0x5a);
        reader.open(cheapKey(), [&opened](std::uint64_t offset, std::size_t room) {
            EXPECT_LE(offset + room, opened.size() - 1);
            return opened.data() + offset;
        });
        EXPECT_TRUE(std::equal(image.begin(), image.end(), opened.begin()));
        EXPECT_EQ(opened.back(), 0x5a);  // nothing written past the image

        const SealedPageReader pages(path, FileHandle::openToRead(path), cheapKey().copy());
        ASSERT_EQ(pages.imageSize(), size);
        for (int i = 0; i < 40 && size > 0; ++i) {
            // Whole blocks, a block's tail and the next one's head, single bytes, the end.
            const std::uint64_t offset = i == 0 ? size - 1 : random() % size;
            const std::size_t length =
                1 +
                static_cast<std::size_t>(
                    random() % std::min<std::size_t>(size - offset, i % 2 ? 3 * kBlockSize : 20));
            Bytes part(length + 1, 0x5a);
            pages.read(offset, part.data(), length);
            EXPECT_TRUE(std::equal(part.begin(), part.end() - 1, image.begin() + offset))
                << offset << "+" << length;
            EXPECT_EQ(part.back(), 0x5a);
        }
        Bytes beyond(2);
        EXPECT_THROW(pages.read(size, beyond.data(), 1), DamagedTableFile);
    }
}

TEST(TableBlocks, EverySaveDrawsNewNoncesAndAnEarlierVersionIsNotReadInPart) {
    TableDir dir;
    const std::string path = dir.dir() + "image.db";
    const Bytes image = randomImage(3 * kBlockSize);
    SealedFile::save(path, cheapKey(), image.data(), image.size());
    const Bytes first = bytesOf(path);
    SealedFile::save(path, cheapKey(), image.data(), image.size());
    const Bytes second = bytesOf(path);
    ASSERT_EQ(first.size(), second.size());
    // The same image under the same key: not one sealed block alike.
    for (std::uint64_t i = 0; i < 3; ++i)
        EXPECT_FALSE(std::equal(first.begin() + blockAt(i), first.begin() + blockAt(i + 1),
                                second.begin() + blockAt(i)))
            << i;

    Bytes version2;
    SealedFile::writeVersion2(cheapKey(), image.data(), image.size(),
                              [&version2](const unsigned char* bytes, std::size_t n) {
                                  version2.insert(version2.end(), bytes, bytes + n);
                              });
    writeBytes(path, version2);
    EXPECT_THROW(SealedPageReader(path, FileHandle::openToRead(path), cheapKey().copy()),
                 UnsupportedTableFile);
    const ContainerKey other = ContainerKey::derive(
        "other", KdfParams::cheapest(), container::Salt{}, container::kKdfArgon2id13Nfc);
    writeBytes(path, second);
    EXPECT_THROW(SealedPageReader(path, FileHandle::openToRead(path), other.copy()), WrongPassword);
}

Account noted(int i) {
    // Long notes, so that the image spans many blocks.
    return {"software " + std::to_string(1000 + i),
            "user",
            "pw",
            "",
            "",
            std::string(1500, static_cast<char>('a' + i % 26))};
}

class TableBlocksRefusal : public testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 60; ++i) rows.push_back(noted(i));
        dir.createTable(rows);
        dir.table().close();
        original = bytesOf(path());
        const SealedFile sealed = SealedFile::parse(path(), original);
        key.emplace(sealed.deriveKey(TableDir::kPassword));
        size = sealed.imageSize();
        blocks = container::blockCount(size);
        // The same table saved again: the same image, other nonces.
        std::vector<unsigned char> image(sealed.imageSize());
        sealed.open(*key, image.data());
        SealedFile::seal(*key, image.data(), image.size(), resaved);
    }
    std::string path() const { return dir.tablePath(); }

    TableDir dir;
    std::vector<Account> rows;
    Bytes original;
    Bytes resaved;
    std::optional<ContainerKey> key;
    std::uint64_t size = 0;
    std::uint64_t blocks = 0;
};

TEST_F(TableBlocksRefusal, ALostMovedForeignOrChangedBlockIsRefusedAsDamage) {
    ASSERT_GE(blocks, 10u) << "the table must span many blocks";
    // The block's bytes, and with withEntry its nonce and MAC too.
    const auto replaceBlock = [this](Bytes& b, std::uint64_t at, const Bytes& from,
                                     std::uint64_t fromAt, bool withEntry) {
        for (std::size_t i = 0; i < kBlockSize; ++i)
            b.at(blockAt(at) + i) = from.at(blockAt(fromAt) + i);
        if (!withEntry) return;
        for (std::size_t i = 0; i < kEntrySize; ++i)
            b.at(entryAt(size, at) + i) = from.at(entryAt(size, fromAt) + i);
    };
    const auto swapped = [&](bool withEntries) {
        return [&replaceBlock, withEntries](Bytes& b) {
            const Bytes copy = b;
            replaceBlock(b, 2, copy, 3, withEntries);
            replaceBlock(b, 3, copy, 2, withEntries);
        };
    };
    // Any change to the block table fails its keyed hash, so that a reader in part refuses
    // the file before any block.
    constexpr std::optional<std::uint64_t> kTableRefused;
    const struct {
        const char* name;
        std::optional<std::uint64_t> damagedBlock;  // the block a read in part must refuse
        std::function<void(Bytes&)> alter;
    } cases[] = {
        {"a byte flipped in a middle block", 4, [](Bytes& b) { b[blockAt(4) + 100] ^= 0x10; }},
        {"a block's MAC flipped", kTableRefused,
         [this](Bytes& b) { b[entryAt(size, 6) - 1] ^= 0x01; }},
        {"two blocks swapped", 2, swapped(false)},
        {"two blocks swapped with their nonces and MACs", kTableRefused, swapped(true)},
        {"a block of the same table's other save in its place", 7,
         [&](Bytes& b) { replaceBlock(b, 7, resaved, 7, false); }},
        {"a block of the other save with its nonce and MAC", kTableRefused,
         [&](Bytes& b) { replaceBlock(b, 7, resaved, 7, true); }},
        {"a block repeated over the next", 1,
         [&](Bytes& b) {
             const Bytes copy = b;
             replaceBlock(b, 1, copy, 0, false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = original;
        c.alter(bytes);
        writeBytes(path(), bytes);
        EXPECT_THROW(dir.table().unlock(TableDir::kPassword), DamagedTableFile);
        EXPECT_FALSE(dir.table().isOpen());
        EXPECT_EQ(bytesOf(path()), bytes);

        if (!c.damagedBlock) {
            EXPECT_THROW(SealedPageReader(path(), FileHandle::openToRead(path()), key->copy()),
                         DamagedTableFile);
            continue;
        }
        // In part: the damaged block is refused, its room wiped; the others still read.
        const SealedPageReader pages(path(), FileHandle::openToRead(path()), key->copy());
        Bytes room(2 * kBlockSize, 0x5a);
        EXPECT_THROW(pages.read(*c.damagedBlock * kBlockSize + 10, room.data(), room.size()),
                     DamagedTableFile);
        EXPECT_TRUE(std::all_of(room.begin(), room.end(), [](unsigned char b) { return !b; }));
        EXPECT_NO_THROW(pages.read((blocks - 1) * kBlockSize, room.data(), 1));
    }
    writeBytes(path(), original);
    dir.table().unlock(TableDir::kPassword);
    EXPECT_EQ(dir.rows(), rows);
}

TEST_F(TableBlocksRefusal, AFileCutExtendedOrWithAnotherSizeStatedIsRefusedBeforeAnyBlock) {
    const auto cut = [](std::size_t size) { return [size](Bytes& b) { b.resize(size); }; };
    // The stated size is covered by the key check: with the header's checksum made good
    // it reads as a wrong password, never as a reason to take more memory.
    const auto statedSize = [](std::uint64_t size) {
        return [size](Bytes& b) {
            container::Header header;
            ASSERT_EQ(container::decode(b.data(), b.size(), header), container::ParseResult::Ok);
            header.imageSize = size;
            const container::HeaderBytes head = container::encode(header);
            std::copy(head.begin(), head.end(), b.begin());
        };
    };
    const struct {
        const char* name;
        std::function<void(Bytes&)> alter;
        bool wrongPassword;
    } cases[] = {
        {"the last byte cut", [](Bytes& b) { b.pop_back(); }, false},
        {"every block dropped", cut(blockAt(0)), false},
        {"cut at a block boundary", [&](Bytes& b) { b.resize(blockAt(blocks - 1)); }, false},
        {"a byte added", [](Bytes& b) { b.push_back(0); }, false},
        {"a block and its entry's worth added",
         [](Bytes& b) { b.resize(b.size() + kBlockSize + kEntrySize); }, false},
        {"a smaller size stated", statedSize(kBlockSize), false},
        {"a far larger size stated", [&](Bytes& b) { statedSize(std::uint64_t{1} << 32)(b); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = original;
        c.alter(bytes);
        writeBytes(path(), bytes);
        EXPECT_THROW(dir.table().unlock(TableDir::kPassword), DamagedTableFile);
        EXPECT_EQ(bytesOf(path()), bytes);
    }
    // A stated size that fits the file's length (one block and its entry less, the file cut
    // to match): the key check fails, so the password reads as wrong.
    Bytes shorter = original;
    statedSize((blocks - 1) * kBlockSize)(shorter);
    shorter.resize(blockAt(blocks - 1) + (blocks - 1) * kEntrySize + kSealDigestSize);
    writeBytes(path(), shorter);
    EXPECT_THROW(dir.table().unlock(TableDir::kPassword), WrongPassword);
    writeBytes(path(), original);
    dir.table().unlock(TableDir::kPassword);
    EXPECT_EQ(dir.rows(), rows);
}

// A version 2 file opens, and the next save writes the current version.
TEST_F(TableBlocksRefusal, AVersionTwoFileOpensAndIsSavedInBlocks) {
    const SealedFile sealed = SealedFile::parse(path(), original);
    Bytes image(sealed.imageSize());
    sealed.open(*key, image.data());
    Bytes version2;
    SealedFile::writeVersion2(*key, image.data(), image.size(),
                              [&version2](const unsigned char* bytes, std::size_t n) {
                                  version2.insert(version2.end(), bytes, bytes + n);
                              });
    writeBytes(path(), version2);
    dir.table().unlock(TableDir::kPassword);
    EXPECT_EQ(dir.rows(), rows);
    dir.change([](sqlite3* db) {
        sqlite3_exec(db, "DELETE FROM Passwd WHERE ソフトウェア名 = 'software 1000'", nullptr,
                     nullptr, nullptr);
    });
    const Bytes saved = bytesOf(path());
    EXPECT_EQ(saved[8], kFormatVersion);
    EXPECT_EQ(saved[11], container::kCipherKeptBlocks);
    rows.erase(rows.begin());
    dir.table().close();
    dir.table().unlock(TableDir::kPassword);
    EXPECT_EQ(dir.rows(), rows);
}

}  // namespace
