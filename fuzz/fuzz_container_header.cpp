// Any bytes as a table file: probing and unlocking it never crash, never write the file
// or leave another beside it, refuse only with the table file errors the reader
// documents, and agree with each other and with the order of checks in
// docs/file-format.md.
//
// Each input is tried three ways: as it stands; with its header checksum made right, so
// that the fields behind the checksum are reached; and as a database image sealed under
// the password as the program saves it (the current version), so that the decrypted
// image's checks are reached. The seeds hold files of every version under the password.
#include <fcntl.h>
#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "container/ContainerFormat.h"
#include "container/ContainerKey.h"
#include "container/SealedFile.h"
#include "container/TableFileError.h"
#include "store/DbError.h"
#include "store/TableFile.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr const char* kPassword = "pw";

// Parsed: a costly header read without deriving its key.
enum class Outcome { Unlocked, Parsed, Plain, NotATable, Damaged, Unsupported, WrongPassword };

// A folder of its own, removed when the fuzzer exits.
struct ScratchDir {
    std::string dir;
    ScratchDir() {
        char name[] = "/tmp/fuzz_container_XXXXXX";
        FUZZ_CHECK(mkdtemp(name) != nullptr);
        dir = name;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const std::string& tablePath() {
    static const ScratchDir scratch;
    static const std::string path = scratch.dir + "/Passwd.db";
    return path;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A header that passes its own checks but asks for a costly key derivation is only
// parsed: the fuzzer would spend its time in Argon2id.
bool costly(const Bytes& bytes) {
    if (bytes.size() < container::kHeaderSize ||
        container::classify(bytes.data(), bytes.size()) != container::FileKind::Encrypted)
        return false;
    container::Header header;
    if (container::decode(bytes.data(), bytes.size(), header) != container::ParseResult::Ok)
        return false;
    return header.params.opslimit > 2 || header.params.memlimit > (64u << 10);
}

Outcome refusal(const std::string& path, const Bytes& bytes) {
    try {
        if (costly(bytes)) {
            SealedFile::parse(path, bytes);
            return Outcome::Parsed;
        }
        auto file = TableFile::unlock(path, kPassword);
        FUZZ_CHECK(file->handle() != nullptr);
        return Outcome::Unlocked;
    } catch (const PlainTableFile&) {
        return Outcome::Plain;
    } catch (const NotATableFile&) {
        return Outcome::NotATable;
    } catch (const DamagedTableFile&) {
        return Outcome::Damaged;
    } catch (const UnsupportedTableFile&) {
        return Outcome::Unsupported;
    } catch (const WrongPassword&) {
        return Outcome::WrongPassword;
    } catch (const std::exception& e) {
        // Missing and unreadable do not apply: the file is there and readable.
        std::fprintf(stderr, "undocumented refusal: %s\n", e.what());
        FUZZ_CHECK(!"refused with an error the reader does not document");
    }
    return Outcome::Unlocked;
}

Outcome tryFile(const Bytes& bytes) {
    const std::string& path = tablePath();
    writeFile(path, bytes);
    const TableFile::Kind kind = TableFile::probe(path);
    const Outcome outcome = refusal(path, bytes);

    FUZZ_CHECK(readFile(path) == bytes);
    const auto folder = std::filesystem::path(path).parent_path();
    FUZZ_CHECK(std::distance(std::filesystem::directory_iterator(folder),
                             std::filesystem::directory_iterator()) == 1);

    // probe and unlock agree on what the file is.
    FUZZ_CHECK(kind != TableFile::Kind::Missing);
    FUZZ_CHECK((kind == TableFile::Kind::Plain) == (outcome == Outcome::Plain));
    if (kind == TableFile::Kind::Other) FUZZ_CHECK(outcome == Outcome::NotATable);

    // The order of the checks.
    static constexpr unsigned char kSqlite[16] = "SQLite format 3";
    const bool plain = bytes.size() >= 16 && std::equal(kSqlite, kSqlite + 16, bytes.begin());
    const size_t n = std::min(bytes.size(), container::kMagic.size());
    const bool ours = std::equal(bytes.begin(), bytes.begin() + n, container::kMagic.begin());
    if (!plain && !ours) FUZZ_CHECK(outcome == Outcome::NotATable);
    if (!plain && ours && bytes.size() < container::kHeaderSize)
        FUZZ_CHECK(outcome == Outcome::Damaged);
    const bool sized = bytes.size() >= container::kHeaderSize;
    const unsigned version = sized ? (bytes[8] | bytes[9] << 8) : 0;
    const bool known = version == container::kVersion1 || version == container::kVersion2 ||
                       container::inBlocks(version);
    if (!plain && ours && sized && !known) FUZZ_CHECK(outcome == Outcome::Unsupported);
    if (!plain && ours && sized && known && bytes.size() < container::smallestFileSize(version))
        FUZZ_CHECK(outcome == Outcome::Damaged);
    // A header that holds, on a file whose size fits no layout of its version.
    container::Header header;
    const container::ParseResult parsed =
        sized ? container::decode(bytes.data(), bytes.size(), header)
              : container::ParseResult::Damaged;
    if (!plain && ours && parsed == container::ParseResult::Ok &&
        !container::imageSize(header, bytes.size()))
        FUZZ_CHECK(outcome == Outcome::Damaged);
    // A cost out of bounds is refused before any key is derived.
    if (!plain && ours && parsed == container::ParseResult::CostOutOfBounds)
        FUZZ_CHECK(outcome == Outcome::NotATable);
    return outcome;
}

// The input with a header checksum that holds.
Bytes withChecksum(const uint8_t* data, size_t size) {
    Bytes bytes(data, data + size);
    crypto_generichash(bytes.data() + container::kChecksumOffset, container::kCheckSize,
                       bytes.data(), container::kChecksumOffset, nullptr, 0);
    return bytes;
}

// The input as the database image of a file sealed under the password.
Bytes sealedImage(const uint8_t* data, size_t size) {
    static const ContainerKey key = ContainerKey::derive(
        kPassword, KdfParams::cheapest(), container::Salt{}, container::kKdfArgon2id13Nfc);
    Bytes bytes;
    SealedFile::seal(key, data, size, bytes);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tryFile(Bytes(data, data + size));

    if (size >= container::kHeaderSize &&
        std::equal(container::kMagic.begin(), container::kMagic.end(), data))
        tryFile(withChecksum(data, size));

    // Key and tag hold: only the image itself can be refused, as not a table file.
    const Outcome sealed = tryFile(sealedImage(data, size));
    FUZZ_CHECK(sealed == Outcome::Unlocked || sealed == Outcome::NotATable);
    return 0;
}
