// Table files of earlier versions, still read: version 2 in secretstream chunks, read a
// chunk at a time, every way a chunk can be lost, moved or mislabelled refused; version 1
// in one piece. Both are saved in the current version.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "container/ContainerFormat.h"
#include "container/ContainerKey.h"
#include "container/SealedBlocks.h"
#include "container/SealedFile.h"
#include "container/SealedFileReader.h"
#include "container/TableFileError.h"
#include "store/AccountModule.h"
#include "store/DbError.h"
#include "store/TableFile.h"
#include "support/FileBytes.h"
#include "support/FileGrowthLimit.h"
#include "support/FolderEntries.h"
#include "support/TableFixture.h"

namespace {

using Bytes = FileBytes;
using container::kChunkOverhead;
using container::kChunkSize;
using container::kHeaderSize;

// A full version 2 chunk in the file: the plain bytes plus what secretstream adds to them, the
// enciphered tag byte in front and the authenticator behind.
constexpr std::size_t kSealedChunk = kChunkSize + kChunkOverhead;

// Little-endian: the bytes 02 00 give 2. at() throws on a file too short to hold them.
std::uint16_t versionOf(const Bytes& file) {
    return static_cast<std::uint16_t>(file.at(8) | file.at(9) << 8);
}

// A header for key with a nonce field still to fill in.
container::Header headerFor(const ContainerKey& key, std::uint16_t version, std::uint8_t cipher) {
    container::Header header;
    header.version = version;
    header.cipher = cipher;
    header.kdf = key.kdf();
    header.params = key.params();
    header.salt = key.salt();
    return header;
}

// header.nonce must be filled in before this call, as the bytes returned are the head of the file
// and the associated data its sealing is bound to. The key check is worked out over the header as
// it stands, then the header is encoded a second time with the check in it.
Bytes withHead(container::Header& header, const ContainerKey& key) {
    header.keyCheck = key.check(container::encode(header).data());
    const container::HeaderBytes head = container::encode(header);
    return Bytes(head.begin(), head.end());
}

// A version 1 file as earlier versions wrote it: libsodium's AEAD in one call.
Bytes sealedInOneCall(const ContainerKey& key, const Bytes& image) {
    container::Header header =
        headerFor(key, container::kVersion1, container::kCipherXChaCha20Poly1305);
    randombytes_buf(header.nonce.data(), header.nonce.size());
    Bytes file = withHead(header, key);
    // Room for the ciphertext, as long as the image, and for the tag that follows it.
    file.resize(kHeaderSize + image.size() + container::kTagSize);
    // The header goes in as associated data, so a change to one of its bytes also fails the tag.
    // The sealed length is known beforehand, hence the nullptr for it.
    crypto_aead_xchacha20poly1305_ietf_encrypt(file.data() + kHeaderSize, nullptr, image.data(),
                                               image.size(), file.data(), kHeaderSize, nullptr,
                                               header.nonce.data(), key.cipherKey());
    return file;
}

// A version 2 file with the tag of each chunk chosen: tagOf(chunk, chunks).
using TagOf = std::function<unsigned char(std::uint64_t, std::uint64_t)>;

Bytes sealedWithTags(const ContainerKey& key, const Bytes& image, const TagOf& tagOf) {
    container::Header header = headerFor(key, container::kVersion2, container::kCipherSecretStream);
    crypto_secretstream_xchacha20poly1305_state state;
    // This call chooses the stream's random header and writes it to header.nonce, so it has to
    // come before withHead encodes the header.
    crypto_secretstream_xchacha20poly1305_init_push(&state, header.nonce.data(), key.cipherKey());
    Bytes file = withHead(header, key);
    // A copy, because file grows in the loop while each chunk is bound to the header bytes alone.
    const Bytes head = file;
    const std::uint64_t chunks = container::chunkCount(image.size());
    for (std::uint64_t i = 0; i < chunks; ++i) {
        const std::size_t at = i * kChunkSize;
        // The last chunk takes what is left: with kChunkSize + 1 bytes, chunk 1 starts at
        // kChunkSize and holds one byte.
        const std::size_t n = std::min(kChunkSize, image.size() - at);
        Bytes sealed(n + kChunkOverhead);
        // Each push moves the state on, so a chunk opens only in the place in the stream where it
        // was sealed.
        crypto_secretstream_xchacha20poly1305_push(&state, sealed.data(), nullptr,
                                                   image.data() + at, n, head.data(), head.size(),
                                                   tagOf(i, chunks));
        file.insert(file.end(), sealed.begin(), sealed.end());
    }
    return file;
}

constexpr unsigned char kMessage = crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
constexpr unsigned char kFinal = crypto_secretstream_xchacha20poly1305_TAG_FINAL;

// Of three chunks, 0 and 1 get kMessage and 2 gets kFinal, since 2 + 1 == 3.
unsigned char rightTag(std::uint64_t chunk, std::uint64_t chunks) {
    return chunk + 1 == chunks ? kFinal : kMessage;
}

// The right tags but one chunk's.
TagOf tagAt(std::uint64_t which, unsigned char tag) {
    // which and tag are captured by value, as the function returned outlives this call.
    return [which, tag](std::uint64_t chunk, std::uint64_t chunks) {
        return chunk == which ? tag : rightTag(chunk, chunks);
    };
}

const ContainerKey& cheapKey() {
    // Derived at the first call and kept, so the tests that share it pay for one derivation.
    static const ContainerKey key = ContainerKey::derive(
        "pw", KdfParams::cheapest(), container::Salt{}, container::kKdfArgon2id13Nfc);
    return key;
}

// A version 2 file of image at path, as that version's save wrote it.
FileHandle savedAsVersion2(const std::string& path, const Bytes& image) {
    Bytes file;
    // The writer hands over the file in pieces, gathered here in the order they come.
    SealedFile::writeVersion2(cheapKey(), image.data(), image.size(),
                              [&file](const unsigned char* bytes, std::size_t n) {
                                  file.insert(file.end(), bytes, bytes + n);
                              });
    writeBytes(path, file);
    return FileHandle::openToRead(path);
}

TEST(TableStream, ImagesAroundTheChunkSizeComeBackWholeThroughBothReaders) {
    TableDir dir;
    const std::string path = dir.dir() + "image.db";
    // The larger ones take more chunks than the save keeps in its buffers at once.
    const std::vector<std::size_t> sizes = {0,
                                            1,
                                            kChunkSize - 1,
                                            kChunkSize,
                                            kChunkSize + 1,
                                            2 * kChunkSize,
                                            3 * kChunkSize + 4097,
                                            8 * kChunkSize,
                                            11 * kChunkSize + 5};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        Bytes image(size);
        if (size) randombytes_buf(image.data(), image.size());
        const FileHandle saved = savedAsVersion2(path, image);
        const Bytes file = bytesOf(path);
        // There is one chunk more than the full ones, even when nothing is left for it: 0 bytes
        // take one empty chunk, kChunkSize bytes take a full one and an empty one, kChunkSize + 1
        // bytes a full one and one of a single byte.
        ASSERT_EQ(file.size(), kHeaderSize + size + (size / kChunkSize + 1) * kChunkOverhead);
        EXPECT_EQ(versionOf(file), container::kVersion2);
        EXPECT_EQ(file[11], container::kCipherSecretStream);

        const SealedFileReader reader(path, saved);
        ASSERT_EQ(reader.imageSize(), size);
        EXPECT_TRUE(reader.fits(cheapKey()));
        // One byte longer than the image. The last byte is a guard: the reader may not ask for
        // room that reaches it, and it must still be 0x5a afterwards.
        Bytes opened(size + 1, 0x5a);
        reader.open(cheapKey(), [&opened](std::uint64_t offset, std::size_t room) {
            EXPECT_LE(offset + room, opened.size() - 1);
            return opened.data() + offset;
        });
        EXPECT_TRUE(std::equal(image.begin(), image.end(), opened.begin()));
        EXPECT_EQ(opened.back(), 0x5a);  // nothing written past the image

        // The second reader works on the whole file in memory and must give the same image as the
        // one that reads from the handle.
        const SealedFile sealed = SealedFile::parse(path, file);
        ASSERT_EQ(sealed.imageSize(), size);
        Bytes inMemory(size);
        sealed.open(cheapKey(), inMemory.data());
        EXPECT_EQ(inMemory, image);
    }
}

// A save whose writing stops anywhere in the file (the disk full there) leaves the file
// as it was, readable, and no scratch file, while the blocks after it are being sealed.
TEST(TableStream, ASaveCutOffAnywhereLeavesTheFileAsItWas) {
    TableDir dir;
    const std::string path = dir.dir() + "image.db";
    Bytes before(5 * kChunkSize + 77);
    randombytes_buf(before.data(), before.size());
    SealedFile::save(path, cheapKey(), before.data(), before.size());
    const Bytes onDisk = bytesOf(path);
    // The new image is larger than the old and has other random bytes, so neither a partly
    // replaced file nor a mixture of the two could pass for the old one.
    Bytes after(10 * kChunkSize + 3);
    randombytes_buf(after.data(), after.size());
    // The offsets follow the current layout: header, sealed blocks, one table entry for each
    // block, then the digest. whole is the size of the finished file.
    const std::size_t table = sealedblocks::tableOffset(after.size());
    const std::size_t whole = table + container::blockCount(after.size()) * container::kEntrySize +
                              container::kSealDigestSize;
    // Each number is the size at which writing stops. table - 1 leaves the blocks one byte short,
    // and whole - 1 lacks just the last byte of the digest.
    const std::pair<const char*, std::size_t> cuts[] = {
        {"in the header", kHeaderSize / 2},
        {"in the first block", kHeaderSize + container::kBlockSize / 2},
        {"midway", whole / 2 + 1},
        {"in the last block", table - 1},
        {"in the block table", table + container::kEntrySize + 5},
        {"in the keyed hash", whole - 1},
    };
    for (const auto& [where, limit] : cuts) {
        SCOPED_TRACE(where);
        {
            // The limit ends with this block, before the checks below, whose failure messages may
            // themselves be written to a file.
            FileGrowthLimit cut(limit);
            EXPECT_THROW(SealedFile::save(path, cheapKey(), after.data(), after.size()),
                         TableFileSaveFailed);
        }
        EXPECT_EQ(bytesOf(path), onDisk);
        // A scratch file left behind would show here as a second name.
        EXPECT_EQ(folderEntries(dir.dir()), std::vector<std::string>{"image.db"});
        const FileHandle file = FileHandle::openToRead(path);
        Bytes opened(before.size());
        // The reader writes straight into opened, which must already have the image's full size.
        SealedFileReader(path, file).open(cheapKey(), [&opened](std::uint64_t offset, std::size_t) {
            return opened.data() + offset;
        });
        EXPECT_EQ(opened, before);
    }
}

// For i from 0 to 219 the names run from software 1000 to software 1219. All have four digits, so
// their order as text is their order as numbers.
Account noted(int i) {
    // Long notes, so that the image spans several chunks.
    return {"software " + std::to_string(1000 + i),
            "user",
            "pw",
            "",
            "",
            std::string(3500, static_cast<char>('a' + i % 26))};
}

// Each test starts with a table made by the program itself, closed, and then put back on disk as a
// version 2 file of the same image. The tests alter copies of that file, or seal the image anew,
// and unlock the result through dir.
class TableStreamRefusal : public testing::Test {
  protected:
    void SetUp() override {
        // 220 notes of 3500 bytes make 770,000 bytes of text before the other fields are counted.
        for (int i = 0; i < 220; ++i) rows.push_back(noted(i));
        dir.createTable(rows);
        dir.table().close();
        const SealedFile sealed = SealedFile::parse(path(), bytesOf(path()));
        // Derived from the password with the settings and salt in the file. headerFor copies these
        // from the key into the headers made here, so the same password still unlocks the resealed
        // files.
        key.emplace(sealed.deriveKey(TableDir::kPassword));
        // open() writes the whole image to the pointer it gets, so the room has to be there first.
        image.resize(sealed.imageSize());
        sealed.open(*key, image.data());
        chunks = container::chunkCount(image.size());
        // The table as version 2 held it.
        original = sealedWithTags(*key, image, rightTag);
        writeBytes(path(), original);
    }
    std::string path() const { return dir.tablePath(); }
    // Where a chunk starts in the file, which is also where the one before it ends: chunkAt(1) is
    // the end of chunk 0.
    std::size_t chunkAt(std::size_t chunk) const { return kHeaderSize + chunk * kSealedChunk; }

    TableDir dir;
    std::vector<Account> rows;
    // The sound version 2 file, from which each altered one is copied.
    Bytes original;
    // Optional because the key can only be derived once SetUp has a file to take the salt from.
    std::optional<ContainerKey> key;
    Bytes image;
    std::uint64_t chunks = 0;
};

TEST_F(TableStreamRefusal, ALostMovedChangedOrMislabelledChunkIsRefusedAsDamage) {
    // The cases use chunk 1 as a middle chunk, swap two full ones and change a byte inside chunk
    // 2.
    ASSERT_GE(chunks, 3u) << "the table must span several chunks";
    // The files below that are sealed anew are made the way the program makes them.
    writeBytes(path(), sealedWithTags(*key, image, rightTag));
    // If sealedWithTags made files that cannot be read, the resealed cases below would be refused
    // for the wrong reason. Reading one with the right tags first rules that out.
    ASSERT_EQ(TableDir::rowsAt(path()), rows);

    const auto cut = [](std::size_t size) { return [size](Bytes& b) { b.resize(size); }; };
    // These files are sealed with the right key from end to end, so each chunk authenticates and
    // nothing but its tag is wrong. tagOf is copied into the inner function, which is called after
    // this one has returned.
    const auto resealed = [this](const TagOf& tagOf) {
        return [this, tagOf](Bytes& b) { b = sealedWithTags(*key, image, tagOf); };
    };
    // A cut at a chunk's end leaves whole chunks that all authenticate, so only the missing final
    // tag gives it away. kChunkOverhead - 1 bytes after a whole chunk are too few even for an
    // empty one. The byte at chunkAt(1) is the enciphered tag of chunk 1.
    const struct {
        const char* name;
        std::function<void(Bytes&)> alter;
    } cases[] = {
        {"cut at the end of the first chunk", cut(chunkAt(1))},
        {"cut before the final chunk", cut(chunkAt(chunks - 1))},
        {"a size that fits no chunk layout", cut(chunkAt(chunks - 1) + kChunkOverhead - 1)},
        {"a middle chunk dropped",
         [&](Bytes& b) {
             // The later chunks move up by exactly one chunk, so the sizes still fit the layout
             // and only the stream's order is broken.
             b.erase(b.begin() + static_cast<long>(chunkAt(1)),
                     b.begin() + static_cast<long>(chunkAt(2)));
         }},
        {"first two chunks swapped",
         [&](Bytes& b) {
             // Both are full chunks and so equally long, which swap_ranges needs.
             std::swap_ranges(b.begin() + static_cast<long>(chunkAt(0)),
                              b.begin() + static_cast<long>(chunkAt(1)),
                              b.begin() + static_cast<long>(chunkAt(1)));
         }},
        {"a byte flipped in a later chunk", [&](Bytes& b) { b[chunkAt(2) + 1000] ^= 0x10; }},
        {"a chunk's tag byte flipped", [&](Bytes& b) { b[chunkAt(1)] ^= 0x01; }},
        {"a byte added", [](Bytes& b) { b.push_back(0); }},
        {"the final chunk repeated",
         [&](Bytes& b) {
             // Copied out first, since inserting a vector's own range into itself is not allowed.
             const Bytes last(b.begin() + static_cast<long>(chunkAt(chunks - 1)), b.end());
             b.insert(b.end(), last.begin(), last.end());
         }},
        {"a whole chunk's worth added", [](Bytes& b) { b.resize(b.size() + kSealedChunk); }},
        {"final tag on the first chunk", resealed(tagAt(0, kFinal))},
        {"final tag on a middle chunk", resealed(tagAt(1, kFinal))},
        {"no final tag", resealed([](std::uint64_t, std::uint64_t) { return kMessage; })},
        {"push tag on a middle chunk",
         resealed(tagAt(1, crypto_secretstream_xchacha20poly1305_TAG_PUSH))},
        {"rekey tag on the last chunk",
         resealed(tagAt(chunks - 1, crypto_secretstream_xchacha20poly1305_TAG_REKEY))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = original;
        c.alter(bytes);
        writeBytes(path(), bytes);
        // The header comes through each case whole, or is made anew from the same key, so the
        // password still fits and the fault has to be reported as damage.
        EXPECT_THROW(dir.table().unlock(TableDir::kPassword), DamagedTableFile);
        EXPECT_FALSE(dir.table().isOpen());
        // A refusal must not write to the file either.
        EXPECT_EQ(bytesOf(path()), bytes);
        // What was decrypted before the fault is wiped.
        try {
            const SealedFile sealed = SealedFile::parse(path(), bytes);
            // Filled with 0x5a, so that zeros at the end can come only from a wipe of the whole
            // buffer and not from bytes that were never written.
            Bytes out(sealed.imageSize(), 0x5a);
            EXPECT_THROW(sealed.open(*key, out.data()), DamagedTableFile);
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](unsigned char b) { return !b; }));
        } catch (const DamagedTableFile&) {
            // refused by its size alone
        }
    }
    // After all the refusals the same table object must still open the sound file.
    writeBytes(path(), original);
    dir.table().unlock(TableDir::kPassword);
    EXPECT_EQ(dir.rows(), rows);
}

// Version 1 sealed the whole image with libsodium in one call. Such a file opens, and the
// next save writes the current version.
TEST_F(TableStreamRefusal, AFileSealedInOneCallOpensAndIsSavedInTheCurrentVersion) {
    const Bytes v1 = sealedInOneCall(*key, image);
    writeBytes(path(), v1);
    dir.table().unlock(TableDir::kPassword);
    auto file = dir.table().table();
    EXPECT_EQ(dir.rows(), rows);

    // A failed first save reads the table back from the version 1 file.
    {
        // 100 bytes are far fewer than the table needs, so the save fails soon after it starts.
        FileGrowthLimit limit(100);
        EXPECT_THROW(dir.change([](sqlite3* db) {
            sqlite3_exec(db, "DELETE FROM Passwd", nullptr, nullptr, nullptr);
        }),
                     TableFileSaveFailed);
    }
    EXPECT_EQ(bytesOf(path()), v1);
    EXPECT_TRUE(dir.table().isOpen());
    AccountModule mo;
    mo.All.setTable(&dir.table());
    mo.All.open();
    // Every row is back, so the DELETE whose save failed has been undone in the open table too.
    EXPECT_EQ(mo.All.recordCount(), static_cast<int>(rows.size()));
    mo.All.close();

    dir.change([](sqlite3* db) {
        sqlite3_exec(db, "DELETE FROM Passwd WHERE ソフトウェア名 = 'software 1000'", nullptr,
                     nullptr, nullptr);
    });
    const Bytes saved = bytesOf(path());
    EXPECT_EQ(versionOf(saved), container::kFormatVersion);
    // software 1000 is noted(0), the first row.
    rows.erase(rows.begin());
    EXPECT_EQ(dir.rows(), rows);
    file.reset();
    // Closed and unlocked again, so that the rows now come from the file just saved.
    dir.table().close();
    dir.table().unlock(TableDir::kPassword);
    EXPECT_EQ(dir.rows(), rows);
}

TEST_F(TableStreamRefusal, AnAlteredVersionOneFileIsRefusedAsDamage) {
    const Bytes v1 = sealedInOneCall(*key, image);
    // A single tag at the end covers the whole image. A byte cut or added shifts the bytes that
    // are taken for the tag, so both fail like a flipped one.
    const struct {
        const char* name;
        std::function<void(Bytes&)> alter;
    } cases[] = {
        {"a sealed byte flipped", [](Bytes& b) { b[kHeaderSize + 5000] ^= 0x01; }},
        {"the tag's last byte flipped", [](Bytes& b) { b.back() ^= 0x01; }},
        {"last byte cut", [](Bytes& b) { b.pop_back(); }},
        {"a byte added", [](Bytes& b) { b.push_back(0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = v1;
        c.alter(bytes);
        writeBytes(path(), bytes);
        EXPECT_THROW(dir.table().unlock(TableDir::kPassword), DamagedTableFile);
        EXPECT_FALSE(dir.table().isOpen());
        EXPECT_EQ(bytesOf(path()), bytes);
    }
}

}  // namespace
