// A table file made to cost the reader: a header asking for a key derivation beyond what
// the program would ever write, and a file swollen far past its image. Both are refused
// before they cost more than a table of their true size.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "container/ContainerFormat.h"
#include "container/ContainerKey.h"
#include "container/FileHandle.h"
#include "container/SealedFile.h"
#include "container/SealedFileReader.h"
#include "container/TableFileError.h"
#include "store/DbError.h"
#include "store/ImageBuffer.h"
#include "store/TableFile.h"
#include "support/TableFixture.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

Bytes bytesOf(const std::string& path) {
    Bytes bytes(std::filesystem::file_size(path));
    std::ifstream(path, std::ios::binary)
        .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The cost fields set and the checksum recomputed, as a forger would: only the cost is
// wrong.
Bytes withCost(Bytes bytes, std::uint64_t opslimit, std::uint64_t memlimit) {
    for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<unsigned char>(opslimit >> (8 * i));
    for (int i = 0; i < 8; ++i) bytes[16 + i] = static_cast<unsigned char>(memlimit >> (8 * i));
    crypto_generichash(bytes.data() + container::kChecksumOffset, container::kCheckSize,
                       bytes.data(), container::kChecksumOffset, nullptr, 0);
    return bytes;
}

// The peak resident memory of this process, in KiB.
long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

class HostileFile : public testing::Test {
  protected:
    // A small real table under the cheapest key derivation, locked.
    void SetUp() override {
        dir.createTable({named("alpha"), {"銀行", "user", "secret", "", "", "notes"}});
        dir.table().close();
        original = bytesOf(path());
    }
    std::string path() const { return dir.tablePath(); }

    TableDir dir;
    Bytes original;
};

TEST_F(HostileFile, ACostBeyondFourTimesTheProgramsOwnOrBelowTheLeastIsNotATableFile) {
    const KdfParams least = KdfParams::cheapest();
    ASSERT_EQ(KdfParams::programDefault(), (KdfParams{3, 256 * kMiB}));
    ASSERT_EQ(KdfParams::largestAccepted(), (KdfParams{12, kGiB}));
    ASSERT_EQ(KdfParams::cheapest(), (KdfParams{1, 8192}));
    const struct {
        const char* name;
        std::uint64_t opslimit;
        std::uint64_t memlimit;
        bool accepted;
    } cases[] = {
        {"13 passes", 13, least.memlimit, false},
        {"64 passes", 64, least.memlimit, false},
        {"1 GiB and a byte", least.opslimit, kGiB + 1, false},
        {"4 GiB", least.opslimit, 4 * kGiB, false},
        {"64 passes over 4 GiB", 64, 4 * kGiB, false},
        {"no pass", 0, least.memlimit, false},
        {"a byte below libsodium's least memory", least.opslimit, least.memlimit - 1, false},
        // Small in its low 32 bits: a reader that cut it to 32 bits would run it.
        {"4 GiB and 8 KiB", least.opslimit, 4 * kGiB + 8192, false},
        {"12 passes", 12, least.memlimit, true},
        {"1 GiB", least.opslimit, kGiB, true},
        {"12 passes over 1 GiB", 12, kGiB, true},
        {"the least libsodium takes", least.opslimit, least.memlimit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes forged = withCost(original, c.opslimit, c.memlimit);
        writeBytes(path(), forged);
        const FileHandle file = FileHandle::openToRead(path());
        if (!c.accepted) {
            // Refused by the checks of the header alone: no reader, so no key, exists.
            EXPECT_THROW(SealedFile::check(path(), forged.data(), forged.size()), NotATableFile);
            EXPECT_THROW(SealedFileReader(path(), file), NotATableFile);
            try {
                TableFile::unlock(path(), TableDir::kPassword);
                ADD_FAILURE() << "unlocked";
            } catch (const NotATableFile& e) {
                EXPECT_EQ(std::string(e.what()), path() + " は" + dbtext::kNotATableFile);
            }
        } else {
            const container::Header header =
                SealedFile::check(path(), forged.data(), forged.size());
            EXPECT_EQ(header.params,
                      (KdfParams{static_cast<std::uint32_t>(c.opslimit), c.memlimit}));
            const SealedFileReader reader(path(), file);
            EXPECT_EQ(reader.imageSize(), SealedFile::parse(path(), original).imageSize());
            // Derived only where that is cheap: the key check covers the cost, so any
            // cost but the file's own gives a wrong password.
            if (c.memlimit == least.memlimit && c.opslimit != least.opslimit) {
                EXPECT_THROW(TableFile::unlock(path(), TableDir::kPassword), WrongPassword);
            }
        }
        EXPECT_EQ(bytesOf(path()), forged);
    }
    writeBytes(path(), original);
    EXPECT_EQ(dir.rows().size(), 2u);
}

// What a child process saw of an unlock: how it was refused and how far its peak resident
// memory rose meanwhile.
struct UnlockInChild {
    bool refusedAsDamage = false;
    long peakRiseKiB = -1;
};

// Forked, so that the peak is this unlock's alone and not the test program's.
UnlockInChild unlockInChild(const std::string& path) {
    int channel[2];
    if (pipe(channel) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        UnlockInChild seen;
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        const long before = peakKiB();
        try {
            TableFile::unlock(path, TableDir::kPassword);
        } catch (const DamagedTableFile&) {
            seen.refusedAsDamage = true;
        } catch (...) {
        }
        seen.peakRiseKiB = peakKiB() - before;
        const bool written = write(channel[1], &seen, sizeof seen) == sizeof seen;
        _exit(written ? 0 : 1);
    }
    close(channel[1]);
    UnlockInChild seen;
    if (read(channel[0], &seen, sizeof seen) != sizeof seen) seen = {};
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return seen;
}

TEST_F(HostileFile, ACopySwollenToTwoGiBIsRefusedAsDamageWithoutTakingItsSizeInMemory) {
    std::filesystem::resize_file(path(), 2 * kGiB);  // sparse: the disk holds the table only
    const UnlockInChild seen = unlockInChild(path());
    EXPECT_TRUE(seen.refusedAsDamage);
    // Headroom for the engine and the reader's one chunk; the key derivation here is the
    // cheapest, a few KiB.
    const long allowedKiB = static_cast<long>((50 * kMiB + KdfParams::cheapest().memlimit) / 1024);
    EXPECT_GE(seen.peakRiseKiB, 0);
    EXPECT_LT(seen.peakRiseKiB, allowedKiB);
    EXPECT_EQ(std::filesystem::file_size(path()), 2 * kGiB);
    std::filesystem::resize_file(path(), original.size());
    EXPECT_EQ(bytesOf(path()), original);
    EXPECT_EQ(dir.rows().size(), 2u);
}

TEST_F(HostileFile, AFileCutOrExtendedIsStillRefusedAsDamage) {
    const std::size_t sealedChunk = container::kChunkSize + container::kChunkOverhead;
    const struct {
        const char* name;
        std::function<void()> alter;
    } cases[] = {
        {"a byte added", [&] { std::filesystem::resize_file(path(), original.size() + 1); }},
        {"a chunk of zeros added",
         [&] { std::filesystem::resize_file(path(), original.size() + sealedChunk); }},
        {"a MiB and a few bytes of zeros added",
         [&] { std::filesystem::resize_file(path(), original.size() + kMiB + 5); }},
        {"the last byte cut", [&] { std::filesystem::resize_file(path(), original.size() - 1); }},
        {"cut to one empty chunk",
         [&] { std::filesystem::resize_file(path(), container::smallestFileSize(2)); }},
        {"cut below it",
         [&] { std::filesystem::resize_file(path(), container::kHeaderSize + 16); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(), original);
        c.alter();
        const Bytes altered = bytesOf(path());
        EXPECT_THROW(TableFile::unlock(path(), TableDir::kPassword), DamagedTableFile);
        EXPECT_EQ(bytesOf(path()), altered);
    }
    writeBytes(path(), original);
    EXPECT_EQ(dir.rows().size(), 2u);
}

// Something other than a plain file put at the table's path is refused at once: a FIFO
// with no writer would otherwise hold the program in its first read for ever.
TEST_F(HostileFile, AFifoOrDeviceAtThePathIsNotATableFileAndDoesNotStall) {
    // A stall ends the test program instead of hanging the run.
    alarm(20);
    std::filesystem::remove(path());
    ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
    EXPECT_EQ(TableFile::probe(path()), TableFile::Kind::Other);
    EXPECT_THROW(TableFile::unlock(path(), TableDir::kPassword), NotATableFile);
    EXPECT_THROW(FileHandle::readStart(path(), 16), NotATableFile);
    std::filesystem::remove(path());
    std::filesystem::create_symlink("/dev/zero", path());
    EXPECT_EQ(TableFile::probe(path()), TableFile::Kind::Other);
    EXPECT_THROW(TableFile::unlock(path(), TableDir::kPassword), NotATableFile);
    alarm(0);
    std::filesystem::remove(path());
    writeBytes(path(), original);
    EXPECT_EQ(dir.rows().size(), 2u);
}

SealedFile::Target into(ImageBuffer& buffer) {
    return [&buffer](std::uint64_t offset, std::size_t size) { return buffer.room(offset, size); };
}

TEST(ImageGrowth, AManyChunkImageComesBackWholeAndTheBufferGrowsOnlyWithWhatVerifies) {
    using container::kChunkSize;
    TableDir dir;
    const std::string path = dir.dir() + "image.db";
    const ContainerKey key = ContainerKey::derive("pw", KdfParams::cheapest(), container::Salt{},
                                                  container::kKdfArgon2id13Nfc);
    Bytes image(40 * kChunkSize + 123);
    randombytes_buf(image.data(), image.size());
    // Version 2 states no size: its reader must not trust the file's length.
    Bytes version2;
    SealedFile::writeVersion2(key, image.data(), image.size(),
                              [&version2](const unsigned char* bytes, std::size_t n) {
                                  version2.insert(version2.end(), bytes, bytes + n);
                              });
    writeBytes(path, version2);
    {
        const FileHandle file = FileHandle::openToRead(path);
        const SealedFileReader reader(path, file);
        ImageBuffer buffer(path, reader.imageSize());
        EXPECT_LT(buffer.capacity(), image.size() / 8);
        reader.open(key, into(buffer));
        // Grown to the image exactly: the engine is handed no slack it does not know of.
        EXPECT_EQ(buffer.capacity(), image.size());
        EXPECT_THROW(buffer.room(image.size(), 1), DamagedTableFile);
        unsigned char* opened = buffer.release();
        EXPECT_EQ(std::memcmp(opened, image.data(), image.size()), 0);
        sqlite3_free(opened);
    }
    // Chunk 5 altered: the five before it verify, and the buffer grew for them alone.
    Bytes sealed = bytesOf(path);
    sealed[container::kHeaderSize + 5 * (kChunkSize + container::kChunkOverhead) + 40] ^= 0x01;
    writeBytes(path, sealed);
    const FileHandle file = FileHandle::openToRead(path);
    const SealedFileReader reader(path, file);
    ImageBuffer buffer(path, reader.imageSize());
    EXPECT_THROW(reader.open(key, into(buffer)), DamagedTableFile);
    EXPECT_GE(buffer.capacity(), 6 * kChunkSize);
    EXPECT_LE(buffer.capacity(), 12 * kChunkSize);
}

// Set in a child process only: the engine's allocator with a look at every block it frees
// for the marker of an image that was refused.
sqlite3_mem_methods engineMemory;
bool markerFreed = false;
const std::string kMarker = "plain-image-marker:";

void freeLooking(void* block) {
    const auto* bytes = static_cast<const char*>(block);
    const std::string_view freed(bytes, static_cast<std::size_t>(engineMemory.xSize(block)));
    if (freed.find(kMarker) != std::string_view::npos) markerFreed = true;
    engineMemory.xFree(block);
}

// The blocks that verified before a refused one were decrypted into engine memory: they
// are wiped before that memory goes back to the engine's allocator.
TEST(ImageGrowth, TheChunksThatVerifiedAreWipedWhenALaterOneIsRefused) {
    using container::kChunkSize;
    TableDir dir;
    const std::string path = dir.dir() + "image.db";
    const ContainerKey key = ContainerKey::derive("pw", KdfParams::cheapest(), container::Salt{},
                                                  container::kKdfArgon2id13Nfc);
    std::string image;
    while (image.size() < 3 * kChunkSize + 100) image += kMarker;
    const auto* plain = reinterpret_cast<const unsigned char*>(image.data());
    SealedFile::save(path, key, plain, image.size());
    Bytes sealed = bytesOf(path);
    // Near the end: the blocks before it verify and fill the image's memory, so only this
    // program's wipe stands between them and the allocator.
    sealed[container::kHeaderSize + 3 * (kChunkSize + container::kChunkOverhead) + 5] ^= 0x01;
    writeBytes(path, sealed);

    const pid_t child = fork();
    if (child == 0) {
        sqlite3_shutdown();
        sqlite3_config(SQLITE_CONFIG_GETMALLOC, &engineMemory);
        sqlite3_mem_methods looking = engineMemory;
        looking.xFree = freeLooking;
        sqlite3_config(SQLITE_CONFIG_MALLOC, &looking);
        sqlite3_initialize();
        bool damaged = false;
        try {
            TableFile::unlock(path, "pw");
        } catch (const DamagedTableFile&) {
            damaged = true;
        }
        _exit(!damaged ? 2 : markerFreed ? 3 : 0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "not refused as damage";
    EXPECT_NE(WEXITSTATUS(status), 3) << "decrypted bytes reached the allocator unwiped";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

namespace {

// An image whose schema reads but which the engine cannot write to: its header says the
// table keeps a pointer map (auto-vacuum) up to a page far beyond its end, as a mangled
// copy may.
Bytes imageTheEngineCannotExtend() {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE TABLE Passwd (ソフトウェア名 VARCHAR(100) NOT NULL PRIMARY KEY,"
                 " ユーザーID VARCHAR(100) NOT NULL DEFAULT '', パスワード VARCHAR(100) NOT NULL"
                 " DEFAULT '', 作者ホームページ VARCHAR(255) NOT NULL DEFAULT '',"
                 " 作者メールアドレス VARCHAR(255) NOT NULL DEFAULT '', 備考 VARCHAR(4000) NOT"
                 " NULL DEFAULT '') WITHOUT ROWID",
                 nullptr, nullptr, nullptr);
    sqlite3_int64 size = 0;
    unsigned char* image = sqlite3_serialize(db, "main", &size, 0);
    Bytes bytes(image, image + size);
    sqlite3_free(image);
    sqlite3_close(db);
    const unsigned char largestRoot[] = {0x69, 0x74, 0x65, 0x20};
    std::memcpy(bytes.data() + 52, largestRoot, sizeof largestRoot);
    return bytes;
}

}  // namespace

TEST(HostileImage, AnImageTheEngineCannotExtendIsNotATableFileOnUnlockOrMerge) {
    TableDir dir;
    dir.createTable({{"alpha", "", "", "", "", ""}});
    const std::string path = dir.dir() + "mangled.db";
    const Bytes image = imageTheEngineCannotExtend();
    {
        // The image's schema reads, but a table cannot be added to it.
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(image.size()));
        std::memcpy(copy, image.data(), image.size());
        ASSERT_EQ(sqlite3_deserialize(db, "main", copy, static_cast<sqlite3_int64>(image.size()),
                                      static_cast<sqlite3_int64>(image.size()),
                                      SQLITE_DESERIALIZE_FREEONCLOSE),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "SELECT * FROM Passwd", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_NE(sqlite3_exec(db, "CREATE TABLE x (a)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // Sealed under the table's own key, as a copy of it would be.
    const auto table = dir.table().table();
    const ContainerKey key =
        ContainerKey::derive(TableDir::kPassword, table->kdfParams(), table->salt(), table->kdf());
    SealedFile::save(path, key, image.data(), image.size());
    const Bytes sealed = bytesOf(path);

    EXPECT_THROW(TableFile::unlock(path, TableDir::kPassword), NotATableFile);
    EXPECT_EQ(bytesOf(path), sealed);
    EXPECT_THROW(table->mergeCopy(path), NotATableFile);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"alpha"});
}
