// The encrypted table file: what it holds, and every way it is refused.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "container/ContainerFormat.h"
#include "container/ContainerKey.h"
#include "container/SealedFile.h"
#include "container/TableFileError.h"
#include "store/AccountModule.h"
#include "store/DbError.h"
#include "store/TableFile.h"
#include "support/FolderEntries.h"
#include "support/TableFixture.h"

namespace {

// The stream is opened in binary and read to its end. A path that cannot be opened gives an empty
// string instead of an error, so a missing file shows up as a failed comparison.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes it before
// the caller opens the file again. Truncating matters when a shorter altered copy follows a longer
// one: the old tail would otherwise stay behind it.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The checksum over the header's first 80 bytes, as a forger would recompute it.
void rechecksum(std::string& bytes) {
    // The string must already hold the header through the end of the checksum field, since the
    // hash is written in place. No key goes into the hash, so it can be recomputed without the
    // password. Callers alter their bytes first and call this last.
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    crypto_generichash(p + container::kChecksumOffset, container::kCheckSize, p,
                       container::kChecksumOffset, nullptr, 0);
}

// No field is empty: find() reports an empty string at position 0, and the searches for leaked
// text would then fail on any file.
const Account kSecretRow = {
    "銀行", "user-17", "Pa$$-秘密-0451", "https://bank.example/", "me@example.jp", "暗証番号 9931"};

// Reads column 0 through the module's own query, so names come back in the order that query gives.
// Opening the query on a locked table throws, which the test of altered files relies on.
std::vector<std::string> listedNames(const OpenTable& table) {
    AccountModule mo;
    mo.All.setTable(&table);
    mo.All.open();
    std::vector<std::string> names;
    for (int row = 0; row < mo.All.recordCount(); ++row)
        names.emplace_back(mo.All.shownText(row, 0));
    return names;
}

class TableContainer : public testing::Test {
  protected:
    // A table with rows, saved and then locked, as after the program has ended.
    void SetUp() override {
        dir.createTable({named("alpha"), kSecretRow});
        dir.table().close();
        original = bytesOf(dir.tablePath());
    }
    std::string path() const { return dir.tablePath(); }

    TableDir dir;
    // The file's bytes as SetUp left them. Cases alter a copy, so this can be compared with the
    // file afterwards or written back to it.
    std::string original;
};

TEST_F(TableContainer, RoundTripKeepsEveryRowAndNothingInTheClear) {
    dir.table().unlock(TableDir::kPassword);
    auto file = dir.table().table();
    EXPECT_EQ(listedNames(dir.table()), (std::vector<std::string>{"alpha", "銀行"}));
    EXPECT_EQ(dir.rows(), (std::vector<Account>{named("alpha"), kSecretRow}));
    // The fields are searched for as raw UTF-8 in the sealed bytes. The table's name and the
    // SQLite signature are looked for next, as an image stored unsealed would show both even if
    // the rows were missed.
    for (const std::string& field : kSecretRow)
        EXPECT_EQ(original.find(field), std::string::npos) << field;
    EXPECT_EQ(original.find("Passwd"), std::string::npos);
    EXPECT_EQ(original.find("SQLite format 3"), std::string::npos);
    EXPECT_EQ(original.compare(0, 8, "VANTRYDB"), 0);
    // Sorts and temporary tables never reach the disk.
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(file->handle(), "PRAGMA temp_store", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // SQLite numbers the temp_store settings 0 for the default, 1 for file and 2 for memory.
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 2);
    sqlite3_finalize(stmt);
    // The mask keeps the nine read, write and execute bits and drops set-id and sticky bits, so
    // the comparison is with mode 0600 exactly.
    EXPECT_EQ(std::filesystem::status(path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(TableContainer, AWrongPasswordIsRefusedAndTheRightOneStillOpens) {
    for (const char* wrong : {"", "テスト用マスターパスワード ", "テスト用マスターパスワー"}) {
        try {
            dir.table().unlock(wrong);
            FAIL() << "unlocked with " << wrong;
        } catch (const WrongPassword& e) {
            EXPECT_NE(std::string(e.what()).find(path()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(dbtext::kWrongPassword), std::string::npos);
        }
        EXPECT_FALSE(dir.table().isOpen());
    }
    // Three refusals in a row must leave the file byte for byte as it was.
    EXPECT_EQ(bytesOf(path()), original);
    dir.table().unlock(TableDir::kPassword);
    const auto file = dir.table().table();
    // Unlocking again checks the password against the key already held.
    dir.table().unlock(TableDir::kPassword);
    // Compares pointers, not contents: a second unlock has to keep the open table object, since
    // callers may be holding it. The wrong password that follows throws but must not close or
    // replace that object either.
    EXPECT_EQ(dir.table().table(), file);
    EXPECT_THROW(dir.table().unlock("wrong"), WrongPassword);
    EXPECT_EQ(dir.table().table(), file);
    dir.table().close();
}

// One way of spoiling the file and the refusal it must meet. The exception's type and its text are
// checked by two separate unlocks in the loop that runs the cases.
struct Alteration {
    const char* name;
    // Changes the given bytes in place; the loop hands it a fresh copy of the original.
    std::function<void(std::string&)> alter;
    std::function<void()> expectRefusal;  // unlocks and checks the exception
    // A part of the expected what(), looked for beside the file's path.
    const char* message;
};

// The closure keeps its own copy of the path, because callers pass the temporary that path()
// returns and the check runs much later.
template <class E>
std::function<void()> refusedAs(const std::string& path) {
    return [path] { EXPECT_THROW(TableFile::unlock(path, TableDir::kPassword), E); };
}

TEST_F(TableContainer, AnAlteredOrCutFileIsRefusedAndLeftAsItIs) {
    // XOR with 1 changes the byte whatever it held, so a flip can never be a no-op. A position
    // past the end falls back to the last byte.
    const auto flip = [](std::size_t at) {
        return [at](std::string& b) { b[at < b.size() ? at : b.size() - 1] ^= 0x01; };
    };
    const auto cut = [](std::size_t size) { return [size](std::string& b) { b.resize(size); }; };
    const auto damaged = refusedAs<DamagedTableFile>(path());
    const std::size_t size = original.size();
    const std::vector<Alteration> cases = {
        {"magic", flip(0), refusedAs<NotATableFile>(path()), dbtext::kNotATableFile},
        {"magic, last byte", flip(7), refusedAs<NotATableFile>(path()), dbtext::kNotATableFile},
        {"format version", [](std::string& b) { b[8] ^= 0x04; },
         refusedAs<UnsupportedTableFile>(path()), "新しい形式"},
        // An earlier version's layout: its checksum no longer holds.
        {"format version, an earlier one", [](std::string& b) { b[8] = container::kVersion3; },
         damaged, dbtext::kDamagedTableFile},
        // The version decides the layout, so it is read before the size is judged.
        {"format version, cut inside its smallest file",
         [](std::string& b) {
             b.resize(100);
             b[8] ^= 0x04;
         },
         refusedAs<UnsupportedTableFile>(path()), "新しい形式"},
        {"KDF id", flip(10), damaged, dbtext::kDamagedTableFile},
        {"cipher id", flip(11), damaged, dbtext::kDamagedTableFile},
        {"opslimit", flip(12), damaged, dbtext::kDamagedTableFile},
        {"memlimit", flip(18), damaged, dbtext::kDamagedTableFile},
        {"salt", flip(30), damaged, dbtext::kDamagedTableFile},
        {"nonce", flip(50), damaged, dbtext::kDamagedTableFile},
        {"key check", flip(70), damaged, dbtext::kDamagedTableFile},
        {"header checksum", flip(90), damaged, dbtext::kDamagedTableFile},
        {"first sealed byte", flip(96), damaged, dbtext::kDamagedTableFile},
        {"a sealed byte in the middle", flip(size / 2), damaged, dbtext::kDamagedTableFile},
        {"a MAC in the block table", flip(size - container::kSealDigestSize - 1), damaged,
         dbtext::kDamagedTableFile},
        {"the keyed hash's last byte", flip(size - 1), damaged, dbtext::kDamagedTableFile},
        {"sealed byte, checksum kept valid",
         [](std::string& b) {
             // Byte 200 lies beyond the 80 bytes the checksum covers, so recomputing it changes
             // nothing and the refusal has to come from the sealed data itself.
             b[200] ^= 0x40;
             rechecksum(b);
         },
         damaged, dbtext::kDamagedTableFile},
        {"salt forged with a valid checksum",
         [](std::string& b) {
             // Byte 24 is the first of the salt's 16. With the checksum valid again the header is
             // accepted, but the password now derives another key, which fails the key check. The
             // plain salt flip above stops earlier, at the checksum, and so counts as damage.
             b[24] ^= 0x01;
             rechecksum(b);
         },
         refusedAs<WrongPassword>(path()), dbtext::kWrongPassword},
        // The key check covers the stream header and the KDF id: a forger who recomputes
        // the checksum gets a wrong password, never a key derived and an image opened.
        {"stream header forged with a valid checksum",
         [](std::string& b) {
             b[50] ^= 0x01;
             rechecksum(b);
         },
         refusedAs<WrongPassword>(path()), dbtext::kWrongPassword},
        {"KDF id 2 forged to 1 with a valid checksum",
         [](std::string& b) {
             b[10] = container::kKdfArgon2id13;
             rechecksum(b);
         },
         refusedAs<WrongPassword>(path()), dbtext::kWrongPassword},
        {"huge memlimit forged with a valid checksum",
         [](std::string& b) {
             // Byte 23 is the highest of the little-endian memlimit in bytes 16 to 23, so 0x7f
             // there asks for about 9.2 * 10^18 bytes. The limit has to be refused before a
             // derivation tries to allocate it.
             b[23] = 0x7f;
             rechecksum(b);
         },
         refusedAs<NotATableFile>(path()), dbtext::kNotATableFile},
        {"cut to nothing", cut(0), damaged, dbtext::kDamagedTableFile},
        {"cut inside the magic", cut(5), damaged, dbtext::kDamagedTableFile},
        {"cut after the magic", cut(8), damaged, dbtext::kDamagedTableFile},
        {"cut inside the header", cut(60), damaged, dbtext::kDamagedTableFile},
        {"cut after the header", cut(96), damaged, dbtext::kDamagedTableFile},
        {"cut to a version 1 file's smallest", cut(112), damaged, dbtext::kDamagedTableFile},
        {"cut to one empty chunk", cut(113), damaged, dbtext::kDamagedTableFile},
        {"cut in the middle", cut(size / 2), damaged, dbtext::kDamagedTableFile},
        {"last byte cut", cut(size - 1), damaged, dbtext::kDamagedTableFile},
        {"a byte added", [](std::string& b) { b.push_back('\0'); }, damaged,
         dbtext::kDamagedTableFile},
    };
    for (const Alteration& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting again from the original keeps one case's alteration out of the next.
        std::string bytes = original;
        c.alter(bytes);
        writeBytes(path(), bytes);
        c.expectRefusal();
        // The same file is now unlocked through the fixture's table, to check the text and that
        // table's state. An unlock that wrongly succeeded would be reported by the isOpen() check
        // below.
        try {
            dir.table().unlock(TableDir::kPassword);
        } catch (const TableFileError& e) {
            EXPECT_NE(std::string(e.what()).find(path()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_FALSE(dir.table().isOpen());
        EXPECT_THROW(listedNames(dir.table()), TableFileError);
        // Compared with the altered bytes, not the original: a refusal must not repair the file
        // any more than spoil it.
        EXPECT_EQ(bytesOf(path()), bytes);
        // Nothing was written beside it either (its in-use file is in the runtime folder).
        EXPECT_EQ(folderEntries(dir.dir()), std::vector<std::string>{"Passwd.db"});
    }
    // With the original bytes back, the same table object must open, so the refusals have left
    // nothing behind in it.
    writeBytes(path(), original);
    dir.table().unlock(TableDir::kPassword);
    EXPECT_EQ(listedNames(dir.table()), (std::vector<std::string>{"alpha", "銀行"}));
}

TEST(TableFileKinds, EachKindIsToldApartAndNamesTheFile) {
    TableDir dir;
    const std::string path = dir.tablePath();
    // The first argument is there for its type alone, which names the exception to catch; its
    // empty path is never looked at. The table must be locked when this is called, as table() is
    // expected to throw. An exception of another kind escapes and fails the test.
    const auto expectRefused = [&](auto exceptionType, const char* text) {
        using E = decltype(exceptionType);
        try {
            dir.table().table();
            ADD_FAILURE() << "opened";
        } catch (const E& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
        }
    };
    EXPECT_EQ(TableFile::probe(path), TableFile::Kind::Missing);
    expectRefused(TableFileMissing(""), "ありません");
    EXPECT_THROW(dir.table().unlock(TableDir::kPassword), TableFileMissing);

    writeBytes(path, "Name,Password\r\nsomething,else\r\n");
    EXPECT_EQ(TableFile::probe(path), TableFile::Kind::Other);
    expectRefused(NotATableFile(""), dbtext::kNotATableFile);
    std::filesystem::remove(path);

    dir.createPlainTable({named("old")});
    EXPECT_EQ(TableFile::probe(path), TableFile::Kind::Plain);
    expectRefused(PlainTableFile(""), "暗号化されていない");
    EXPECT_THROW(dir.table().unlock(TableDir::kPassword), PlainTableFile);
    std::filesystem::remove(path);

    dir.createTable({named("new")});
    dir.table().close();
    EXPECT_EQ(TableFile::probe(path), TableFile::Kind::Encrypted);
    // A locked but sound file is no file error: the text asks for the master password.
    expectRefused(TableNotOpen(""), "マスターパスワード");
}

// A file that is sealed as it should be under the right password, around an image that
// is no account table: refused as not a table file, not with the engine's own words.
TEST(TableFileKinds, ASealedImageThatIsNoTableIsRefusedAsNotATableFile) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE Other (x); INSERT INTO Other VALUES (1)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_int64 otherSize = 0;
    // With no flags set, SQLite returns a copy from its own allocator. It is copied into a string
    // before sqlite3_free gives it back.
    unsigned char* otherImage = sqlite3_serialize(other, "main", &otherSize, 0);
    ASSERT_NE(otherImage, nullptr);
    const std::string database(reinterpret_cast<const char*>(otherImage),
                               static_cast<size_t>(otherSize));
    sqlite3_free(otherImage);
    sqlite3_close(other);

    // Derived from the password used to unlock below, so the key check passes and the refusal can
    // come from the image alone.
    const ContainerKey key = ContainerKey::derive(TableDir::kPassword, KdfParams::cheapest(),
                                                  container::Salt{}, container::kKdfArgon2id13Nfc);
    // Three ways to be no table: 5 bytes, shorter than SQLite's 100-byte header; 4096 bytes of
    // filler without that header; and a valid database lacking the account table.
    for (const std::string& image : {std::string("VANTR"), std::string(4096, '\x5a'), database}) {
        TableDir dir;
        std::vector<unsigned char> bytes;
        SealedFile::seal(key, reinterpret_cast<const unsigned char*>(image.data()), image.size(),
                         bytes);
        writeBytes(dir.tablePath(), std::string(bytes.begin(), bytes.end()));
        EXPECT_THROW(dir.table().unlock(TableDir::kPassword), NotATableFile) << image.size();
        EXPECT_FALSE(dir.table().isOpen());
    }
}

TEST(TableFileKinds, TheProgramWritesTheModerateKeyDerivationCost) {
    TableDir dir;
    // No cost is passed here, unlike the tests that ask for a cheap one, so the file records the
    // default.
    dir.table().create("a master password");
    dir.table().close();
    const std::string bytes = bytesOf(dir.tablePath());
    ASSERT_GE(bytes.size(), container::kHeaderSize);
    // Goes through unsigned char because plain char may be signed: a byte of 0x80 or more would
    // widen with its high bits set and spoil the OR.
    const auto byteAt = [&](std::size_t i) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i]));
    };
    std::uint64_t ops = 0, mem = 0;
    // Both fields are little-endian. 256 MiB is 0x10000000, so only byte 19 is set in the
    // memlimit: 0x10 << 24 = 268435456.
    for (int i = 0; i < 4; ++i) ops |= byteAt(12 + i) << (8 * i);
    for (int i = 0; i < 8; ++i) mem |= byteAt(16 + i) << (8 * i);
    // The literal numbers stand beside libsodium's constants so that a change in either is
    // noticed.
    EXPECT_EQ(ops, 3u);
    EXPECT_EQ(mem, 256u * 1024 * 1024);
    EXPECT_EQ(ops, crypto_pwhash_OPSLIMIT_MODERATE);
    EXPECT_EQ(mem, crypto_pwhash_MEMLIMIT_MODERATE);
}

TEST(TableFileKinds, APlainTableIsConvertedWithTheSameRowsAndNoTextInTheClear) {
    TableDir dir;
    const std::vector<Account> rows = {named("alpha"), kSecretRow, {"ｶﾅ", "u", "p", "", "", "x"}};
    dir.createPlainTable(rows);
    const std::string before = bytesOf(dir.tablePath());
    ASSERT_NE(before.find(kSecretRow[2]), std::string::npos);  // the plain file shows it
    // This leftover journal shows the password too, so converting the table alone would still
    // leave it readable in the folder.
    writeBytes(dir.tablePath() + "-journal", "left over by a crash: " + kSecretRow[2]);

    dir.table().convertPlain("new master", TableDir::cheap());
    // Conversion leaves the table open under the new password; no unlock comes between.
    auto file = dir.table().table();
    const std::string after = bytesOf(dir.tablePath());
    // Fields of one byte are skipped, since a "u" or "x" can turn up in sealed bytes by chance,
    // and empty ones would match anywhere.
    for (const Account& row : rows)
        for (const std::string& field : row)
            if (field.size() > 1) {
                EXPECT_EQ(after.find(field), std::string::npos) << field;
            }
    EXPECT_FALSE(std::filesystem::exists(dir.tablePath() + "-journal"));
    EXPECT_EQ(TableFile::probe(dir.tablePath()), TableFile::Kind::Encrypted);

    // rowsAt is compared in byte order, which differs from the listing's: 銀行 starts with 0xE9 and
    // ｶﾅ with 0xEF, so 銀行 comes second here but last in the list below.
    auto sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(TableDir::rowsAt(dir.tablePath(), "new master"), sorted);
    const std::vector<std::string> listed = {"alpha", "ｶﾅ", "銀行"};  // in the Japanese order
    EXPECT_EQ(listedNames(dir.table()), listed);
    dir.table().close();
    // close() does not touch the pointer held here, so it is dropped as well before the file is
    // unlocked afresh.
    file.reset();
    EXPECT_THROW(dir.table().unlock(TableDir::kPassword), WrongPassword);
    dir.table().unlock("new master");
    EXPECT_EQ(listedNames(dir.table()), listed);
    dir.table().close();
}

TEST(TableFileKinds, OnlyAPlainTableIsConverted) {
    TableDir dir;
    // Differs from SQLite's real signature at the version digit, so a check of a shorter prefix
    // would take it for a database.
    const std::string junk = "SQLite format 2 -- but not a table";
    writeBytes(dir.tablePath(), junk);
    EXPECT_THROW(dir.table().convertPlain("pw", TableDir::cheap()), NotATableFile);
    EXPECT_EQ(bytesOf(dir.tablePath()), junk);
    std::filesystem::remove(dir.tablePath());

    // An SQLite file without the account table.
    sqlite3* db = nullptr;
    // A genuine SQLite file passes any look at the signature, so it is the missing account table
    // that must stop the conversion, before the file is replaced.
    sqlite3_open(dir.tablePath().c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE other (x TEXT)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const std::string other = bytesOf(dir.tablePath());
    EXPECT_THROW(dir.table().convertPlain("pw", TableDir::cheap()), NotATableFile);
    EXPECT_EQ(bytesOf(dir.tablePath()), other);
    EXPECT_FALSE(dir.table().isOpen());
}

TEST(TableFileKinds, AChangedMasterPasswordReplacesTheOldOneWithANewSalt) {
    TableDir dir;
    dir.createTable({named("kept")});
    const std::string before = bytesOf(dir.tablePath());
    dir.table().table()->changePassword("another one", TableDir::cheap());
    // Read while the table is still open: the new password must be in the file as soon as
    // changePassword returns.
    const std::string after = bytesOf(dir.tablePath());
    // Bytes 24 to 39 are the salt.
    EXPECT_NE(before.substr(24, 16), after.substr(24, 16));
    EXPECT_THROW(TableDir::rowsAt(dir.tablePath()), WrongPassword);
    EXPECT_EQ(TableDir::rowsAt(dir.tablePath(), "another one"),
              std::vector<Account>{named("kept")});
}

TEST(TableFileKinds, EngineErrorsNameTheFileInJapanese) {
    TableDir dir;
    dir.createTable();
    Query q;
    q.sql = "SELECT 無い列 FROM Passwd.db";
    q.setTable(&dir.table());
    try {
        q.open();
        FAIL() << "opened";
    } catch (const DatabaseError& e) {
        const std::string text = e.what();
        // rfind with position 0 can match at the very start only, so this asks whether the text
        // begins with the file's name. The engine's own message may follow in brackets.
        EXPECT_EQ(text.rfind("テーブルファイル " + dir.tablePath() + " ", 0), 0u) << text;
        EXPECT_NE(text.find("(no such column: 無い列)"), std::string::npos) << text;
    }
}

}  // namespace
