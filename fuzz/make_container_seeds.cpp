// Writes the seed corpus of fuzz_container_header into the folder given: table files
// under the password "pw" with the cheapest key derivation (as the program saves them, and
// one resealed as version 1 was, in one call, as version 2, in chunks, and as version 3,
// each block's MAC after it), cut copies of one, and a plain table file of an earlier
// version with its header alone.
#include <sodium.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/ContainerFormat.h"
#include "container/FileHandle.h"
#include "container/SealedFile.h"
#include "store/TableFile.h"
#include "support/PlainTable.h"

namespace {

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(std::min(size, bytes.size())));
}

// The same table as a version 1 file: the image sealed with libsodium's AEAD in one call.
std::vector<unsigned char> asVersion1(const std::string& path) {
    const SealedFile sealed = SealedFile::parse(path, FileHandle::readWhole(path));
    const ContainerKey key = sealed.deriveKey("pw");
    std::vector<unsigned char> image(sealed.imageSize());
    sealed.open(key, image.data());
    container::Header header = sealed.header();
    header.version = container::kVersion1;
    header.cipher = container::kCipherXChaCha20Poly1305;
    randombytes_buf(header.nonce.data(), header.nonce.size());
    header.keyCheck = key.check(container::encode(header).data());
    const container::HeaderBytes head = container::encode(header);
    std::vector<unsigned char> bytes(head.begin(), head.end());
    bytes.resize(head.size() + image.size() + container::kTagSize);
    crypto_aead_xchacha20poly1305_ietf_encrypt(bytes.data() + head.size(), nullptr, image.data(),
                                               image.size(), head.data(), head.size(), nullptr,
                                               header.nonce.data(), key.cipherKey());
    return bytes;
}

// The same table as a file of an earlier version, written by writer (SealedFile's
// writeVersion2: the image in secretstream chunks; writeVersion3: blocks with their MACs,
// no block table).
using EarlierWriter = void (*)(const ContainerKey&, const unsigned char*, std::size_t,
                               const AtomicFileWriter::Sink&);
std::vector<unsigned char> asEarlierVersion(const std::string& path, EarlierWriter writer) {
    const SealedFile sealed = SealedFile::parse(path, FileHandle::readWhole(path));
    const ContainerKey key = sealed.deriveKey("pw");
    std::vector<unsigned char> image(sealed.imageSize());
    sealed.open(key, image.data());
    std::vector<unsigned char> bytes;
    writer(key, image.data(), image.size(), [&bytes](const unsigned char* piece, std::size_t n) {
        bytes.insert(bytes.end(), piece, piece + n);
    });
    sodium_memzero(image.data(), image.size());
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const std::string work = std::filesystem::temp_directory_path() / "container_seeds";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);

    const std::string empty = work + "/empty.db";
    TableFile::createEncrypted(empty, "pw", KdfParams::cheapest());

    const std::string row = work + "/row.db";
    auto file = TableFile::createEncrypted(row, "pw", KdfParams::cheapest());
    file->writeTransaction([&] {
        file->exec("INSERT INTO Passwd VALUES ('ソフト','user','pa¥ss','http://x','a@b','備考')");
    });
    file.reset();

    const std::string plain = work + "/plain.db";
    plaintable::create(plain);

    const auto emptyBytes = FileHandle::readWhole(empty);
    const auto rowBytes = FileHandle::readWhole(row);
    const auto plainBytes = FileHandle::readWhole(plain);
    writeBytes(out + "/empty_table", emptyBytes, emptyBytes.size());
    writeBytes(out + "/one_row", rowBytes, rowBytes.size());
    const auto version1 = asVersion1(row);
    writeBytes(out + "/one_row_version1", version1, version1.size());
    const auto version2 = asEarlierVersion(row, &SealedFile::writeVersion2);
    writeBytes(out + "/one_row_version2", version2, version2.size());
    const auto version3 = asEarlierVersion(row, &SealedFile::writeVersion3);
    writeBytes(out + "/one_row_version3", version3, version3.size());
    writeBytes(out + "/cut_in_last_block", version3, version3.size() - 1);
    // Version 4: the last byte of the keyed hash, and the middle of the block table.
    writeBytes(out + "/cut_in_seal_digest", rowBytes, rowBytes.size() - 1);
    writeBytes(out + "/cut_in_block_table", rowBytes,
               rowBytes.size() - container::kSealDigestSize - container::kEntrySize / 2);
    writeBytes(out + "/cut_to_fit_no_layout", rowBytes, 112);
    writeBytes(out + "/cut_to_header_and_tag", rowBytes, 111);
    writeBytes(out + "/cut_to_header", rowBytes, 96);
    writeBytes(out + "/cut_in_magic", rowBytes, 5);
    writeBytes(out + "/plain_table", plainBytes, plainBytes.size());
    writeBytes(out + "/plain_header", plainBytes, 100);
    std::filesystem::remove_all(work);
    return 0;
}
