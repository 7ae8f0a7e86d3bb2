#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "container/KdfParams.h"

// The encrypted table file: a plain header, then the database image sealed with
// libsodium's XChaCha20-Poly1305 in blocks of 4 KiB, each opened alone, the whole header
// bound in as additional data. Version 1 (the image in one piece) and version 2 (a
// secretstream of chunks) are still read. Byte by byte in docs/file-format.md.
namespace container {

inline constexpr std::array<unsigned char, 8> kMagic = {'V', 'A', 'N', 'T', 'R', 'Y', 'D', 'B'};
inline constexpr std::uint16_t kVersion1 = 1;
inline constexpr std::uint16_t kVersion2 = 2;
inline constexpr std::uint16_t kVersion3 = 3;
inline constexpr std::uint16_t kVersion4 = 4;
// The version every save writes.
inline constexpr std::uint16_t kFormatVersion = kVersion4;
// Argon2id v1.3 over the password's bytes as given: files written before passwords were
// normalized, and every later save of them.
inline constexpr std::uint8_t kKdfArgon2id13 = 1;
// Argon2id v1.3 over the NFC form of the UTF-8 password (bytes that are not UTF-8 as
// given): what a new table, a converted one and a changed password get.
inline constexpr std::uint8_t kKdfArgon2id13Nfc = 2;
// Version 1: crypto_aead_xchacha20poly1305_ietf, the image in one call.
inline constexpr std::uint8_t kCipherXChaCha20Poly1305 = 1;
// Version 2: crypto_secretstream_xchacha20poly1305, the image in chunks.
inline constexpr std::uint8_t kCipherSecretStream = 2;
// Version 3: crypto_aead_xchacha20poly1305_ietf, one call per block.
inline constexpr std::uint8_t kCipherBlocks = 3;
// Version 4: the same per block, each block's nonce and MAC in a table after the blocks,
// bound to the header by a keyed hash, so that a save copies unchanged blocks unopened.
inline constexpr std::uint8_t kCipherKeptBlocks = 4;

inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kNonceSize = 24;
inline constexpr std::size_t kCheckSize = 16;
inline constexpr std::size_t kHeaderSize = 96;
// Version 1's tag.
inline constexpr std::size_t kTagSize = 16;
// Version 2: plaintext bytes of every chunk but the last, which holds the rest (0 to
// kChunkSize - 1 bytes), and what each chunk adds (crypto_secretstream_xchacha20poly1305_ABYTES).
inline constexpr std::size_t kChunkSize = 256 * 1024;
inline constexpr std::size_t kChunkOverhead = 17;
// Version 3: plaintext bytes of every block but the last, which holds the rest (1 to
// kBlockSize bytes), and the MAC each block adds (crypto_aead_xchacha20poly1305_ietf_ABYTES).
// One block is one page of the images this program makes.
inline constexpr std::size_t kBlockSize = 4096;
inline constexpr std::size_t kBlockOverhead = 16;
inline constexpr std::size_t kSealedBlockSize = kBlockSize + kBlockOverhead;
// Version 4: one entry of the block table (the block's nonce, then its MAC), and the
// keyed hash that ends the file.
inline constexpr std::size_t kEntrySize = kNonceSize + kBlockOverhead;
inline constexpr std::size_t kSealDigestSize = 32;
// Versions 3 and 4: the nonce field holds the save's random part of every block's nonce, then
// the image's size.
inline constexpr std::size_t kSaveNonceSize = 16;
// Offsets of the fields that are not fixed values.
inline constexpr std::size_t kKeyCheckOffset = 64;
inline constexpr std::size_t kChecksumOffset = 80;

using Salt = std::array<unsigned char, kSaltSize>;
using Nonce = std::array<unsigned char, kNonceSize>;
using Check = std::array<unsigned char, kCheckSize>;
using HeaderBytes = std::array<unsigned char, kHeaderSize>;
using Tag = std::array<unsigned char, kTagSize>;
using SealDigest = std::array<unsigned char, kSealDigestSize>;

struct Header {
    std::uint16_t version = kFormatVersion;
    std::uint8_t kdf = kKdfArgon2id13Nfc;
    std::uint8_t cipher = kCipherKeptBlocks;
    KdfParams params;
    Salt salt{};
    // Version 1: the nonce; version 2: the secretstream header; versions 3 and 4: the first
    // kSaveNonceSize bytes are the random part of the nonce of every block the save sealed.
    Nonce nonce{};
    // Versions 3 and 4: the image's size in bytes, kept in the nonce field after the random
    // part.
    std::uint64_t imageSize = 0;
    Check keyCheck{};
};

// What a file is, judged by its first bytes.
enum class FileKind { Encrypted, Plain, Other };
FileKind classify(const unsigned char* bytes, std::size_t size);

// The header's bytes with its checksum; keyCheck is taken as it stands.
HeaderBytes encode(const Header& header);

// The least a file of this known version holds: the header and an empty image (version
// 1: the tag, version 2: one empty final chunk, version 3: no block, version 4: no block
// and the keyed hash).
std::uint64_t smallestFileSize(std::uint16_t version);

// CostOutOfBounds: the header holds, but asks for a key derivation cost outside
// KdfParams::acceptable(), so the file is taken as not ours rather than run.
enum class ParseResult { Ok, Damaged, Unsupported, CostOutOfBounds };
// Reads the header from the first kHeaderSize bytes of a file of fileSize bytes (at least
// kHeaderSize) that begins with the magic. In this order: the version, the file's size
// against the version's smallest, the checksum, the ids, the cost.
ParseResult decode(const unsigned char* bytes, std::uint64_t fileSize, Header& header);

// The size of the image in a file of fileSize bytes with this header; none when the
// size does not fit the version's layout (versions 3 and 4: the size its header states).
std::optional<std::uint64_t> imageSize(const Header& header, std::uint64_t fileSize);
// Version 2: how many chunks an image of size bytes is sealed in.
inline std::uint64_t chunkCount(std::uint64_t size) {
    return size / kChunkSize + 1;
}
// Versions 3 and 4: how many blocks an image of size bytes is sealed in.
inline std::uint64_t blockCount(std::uint64_t size) {
    return size / kBlockSize + (size % kBlockSize != 0 ? 1 : 0);
}
// Versions 3 and 4: the nonce of block index as the save that wrote this header seals it.
Nonce blockNonce(const Header& header, std::uint64_t index);
// Whether the version's blocks are sealed alone: 3 and 4.
inline bool inBlocks(std::uint16_t version) {
    return version == kVersion3 || version == kVersion4;
}

}  // namespace container
