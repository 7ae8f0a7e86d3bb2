// Master passwords are taken in Unicode NFC for every file keyed from now on, so that the
// same text typed composed or decomposed opens it; files keyed on the bytes as given keep
// that, through every save, until the password is changed.
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <string>

#include "container/ContainerFormat.h"
#include "container/ContainerKey.h"
#include "container/KdfPassword.h"
#include "container/SealedFile.h"
#include "container/TableFileError.h"
#include "store/TableFile.h"
#include "support/TableFixture.h"

namespace {

// 合言葉が café: が as one code point and as か + U+3099, é as one and as e + U+0301.
const std::string kComposed = "合言葉\xE3\x81\x8C caf\xC3\xA9";
const std::string kDecomposed = "合言葉\xE3\x81\x8B\xE3\x82\x99 cafe\xCC\x81";

// Reads the KDF id straight from the file on disk, at byte 10 of its header, so a test sees what
// was stored and not what an open table remembers. The buffer starts out as NULs, so a file that
// is missing or shorter than that yields 0 instead of an error.
std::uint8_t kdfIdOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(container::kHeaderSize, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    return static_cast<std::uint8_t>(head.at(10));
}

// The KDF id decides first: the same decomposed text comes back composed under the NFC id and
// untouched under id 1. Under the NFC id one bad byte leaves the whole password as given, its good
// part included. The cut case takes 10 bytes: 合言葉 fills 9, so the tenth is the first of the three
// bytes of か. The NUL case passes its lengths, 5 bytes in and 4 out, since a bare literal would
// end at the NUL.
TEST(KdfPasswordForm, NfcIsTakenOnlyUnderKdfTwoAndOnlyOfUtf8) {
    const std::uint8_t nfc = container::kKdfArgon2id13Nfc;
    const struct {
        const char* name;
        std::string password;
        std::uint8_t kdf;
        std::string taken;
    } cases[] = {
        {"が and é decomposed", kDecomposed, nfc, kComposed},
        {"already composed", kComposed, nfc, kComposed},
        {"the Angstrom sign becomes Å", "\xE2\x84\xAB", nfc, "\xC3\x85"},
        {"half-width ｶﾞ stays: NFC, not NFKC", "\xEF\xBD\xB6\xEF\xBE\x9E", nfc,
         "\xEF\xBD\xB6\xEF\xBE\x9E"},
        {"a NUL inside is kept, the text after it composed", std::string("a\0e\xCC\x81", 5), nfc,
         std::string("a\0\xC3\xA9", 4)},
        {"not UTF-8: as given", "\xFF" + kDecomposed, nfc, "\xFF" + kDecomposed},
        {"an encoded surrogate: as given", "\xED\xA0\x80" + kDecomposed, nfc,
         "\xED\xA0\x80" + kDecomposed},
        {"cut inside a character: as given", kDecomposed.substr(0, 10), nfc,
         kDecomposed.substr(0, 10)},
        {"empty", "", nfc, ""},
        {"KDF id 1: the bytes as given", kDecomposed, container::kKdfArgon2id13, kDecomposed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy into a std::string makes the comparison cover the full length, bytes after a
        // NUL included.
        const KdfPassword taken(c.password, c.kdf);
        EXPECT_EQ(std::string(taken.bytes()), c.taken);
    }
}

TEST(MasterPasswordNfc, ANewOrConvertedTableOpensWithEitherFormOfItsPassword) {
    for (const bool converted : {false, true}) {
        SCOPED_TRACE(converted ? "converted" : "created");
        TableDir dir;
        if (converted) {
            dir.createPlainTable({named("alpha")});
            dir.table().convertPlain(kDecomposed, TableDir::cheap());
        } else {
            dir.table().create(kDecomposed, TableDir::cheap());
        }
        // Asked of the table still open, this tries the key in memory; after the close below, the
        // unlocks derive it again from the file.
        EXPECT_TRUE(dir.table().table()->passwordFits(kComposed));
        dir.table().close();
        EXPECT_EQ(kdfIdOf(dir.tablePath()), container::kKdfArgon2id13Nfc);
        EXPECT_NO_THROW(TableFile::unlock(dir.tablePath(), kComposed));
        EXPECT_NO_THROW(TableFile::unlock(dir.tablePath(), kDecomposed));
        // Composed is not the same as dropped: the voicing mark and the accent count.
        EXPECT_THROW(TableFile::unlock(dir.tablePath(), "合言葉\xE3\x81\x8B cafe"), WrongPassword);
    }
}

// 0xFF occurs nowhere in UTF-8, so the password is keyed byte for byte. The text after it is then
// not composed either, which makes the composed spelling a different password here.
TEST(MasterPasswordNfc, APasswordThatIsNotUtf8OpensWithItsExactBytesOnly) {
    TableDir dir;
    const std::string password = "\xFF" + kDecomposed;
    dir.table().create(password, TableDir::cheap());
    dir.table().close();
    EXPECT_NO_THROW(TableFile::unlock(dir.tablePath(), password));
    EXPECT_THROW(TableFile::unlock(dir.tablePath(), "\xFF" + kComposed), WrongPassword);
}

// A file keyed on the password's bytes as given, as files were before passwords were
// normalized: sealed here under a key of KDF id 1.
TEST(MasterPasswordNfc, AFileOfKdfOneKeepsItsBytesThroughSavesUntilThePasswordChanges) {
    TableDir dir;
    dir.createTable({named("alpha")});
    dir.table().close();
    const std::string path = dir.tablePath();
    {
        std::ifstream in(path, std::ios::binary);
        const std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(in), {});
        // The table's image is decrypted with the fixture's password and sealed again unchanged;
        // only the key, its salt and the KDF id differ afterwards. The table was closed above, so
        // no open copy still holds the old key.
        const SealedFile sealed = SealedFile::parse(path, bytes);
        std::vector<unsigned char> image(sealed.imageSize());
        sealed.open(sealed.deriveKey(TableDir::kPassword), image.data());
        container::Salt salt;
        randombytes_buf(salt.data(), salt.size());
        // The id is passed explicitly because it settles both how the password's bytes are taken
        // and what the header will say.
        const ContainerKey asGiven =
            ContainerKey::derive(kDecomposed, TableDir::cheap(), salt, container::kKdfArgon2id13);
        SealedFile::save(path, asGiven, image.data(), image.size());
    }
    // Without id 1 in the file the checks below would say nothing about older files, so the test
    // stops here if it is absent.
    ASSERT_EQ(kdfIdOf(path), container::kKdfArgon2id13);
    // A refused password leaves the OpenTable usable: the unlock on the next line works on the
    // same object.
    EXPECT_THROW(dir.table().unlock(kComposed), WrongPassword);
    dir.table().unlock(kDecomposed);
    auto table = dir.table().table();
    EXPECT_TRUE(table->passwordFits(kDecomposed));
    EXPECT_FALSE(table->passwordFits(kComposed));

    // Any write saves the file anew. That save has to carry on with the key the table was unlocked
    // with, and so keep id 1; moving to NFC here would change which spelling opens the file.
    dir.change([](sqlite3* db) {
        sqlite3_exec(db, "INSERT INTO Passwd (ソフトウェア名) VALUES ('beta')", nullptr, nullptr,
                     nullptr);
    });
    EXPECT_EQ(kdfIdOf(path), container::kKdfArgon2id13);
    EXPECT_EQ(namesOf(TableDir::rowsAt(path, kDecomposed)),
              (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_THROW(TableDir::rowsAt(path, kComposed), WrongPassword);

    // The text is the same as before, yet the key is derived afresh, now under the NFC id. That is
    // why the composed spelling fits from here on, both in the file and in the table still held
    // open.
    table->changePassword(kDecomposed, TableDir::cheap());
    EXPECT_EQ(kdfIdOf(path), container::kKdfArgon2id13Nfc);
    EXPECT_EQ(namesOf(TableDir::rowsAt(path, kComposed)),
              (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_TRUE(table->passwordFits(kComposed));
}

}  // namespace
