#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "container/KdfParams.h"

// The encrypted table file: a plain header, then the database image sealed with
// XChaCha20-Poly1305, the whole header bound in as additional data. Byte by byte in
// docs/file-format.md.
namespace container {

inline constexpr std::array<unsigned char, 8> kMagic = {'V', 'A', 'N', 'T', 'R', 'Y', 'D', 'B'};
inline constexpr std::uint16_t kFormatVersion = 1;
inline constexpr std::uint8_t kKdfArgon2id13 = 1;
inline constexpr std::uint8_t kCipherXChaCha20Poly1305 = 1;

inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kNonceSize = 24;
inline constexpr std::size_t kCheckSize = 16;
inline constexpr std::size_t kHeaderSize = 96;
inline constexpr std::size_t kTagSize = 16;
// Offsets of the fields that are not fixed values.
inline constexpr std::size_t kKeyCheckOffset = 64;
inline constexpr std::size_t kChecksumOffset = 80;

// Limits beyond which a header's KDF cost is taken as forged rather than run.
inline constexpr std::uint32_t kMaxOpslimit = 64;
inline constexpr std::uint64_t kMaxMemlimit = 4ULL << 30;

using Salt = std::array<unsigned char, kSaltSize>;
using Nonce = std::array<unsigned char, kNonceSize>;
using Check = std::array<unsigned char, kCheckSize>;
using HeaderBytes = std::array<unsigned char, kHeaderSize>;
using Tag = std::array<unsigned char, kTagSize>;

struct Header {
    std::uint16_t version = kFormatVersion;
    std::uint8_t kdf = kKdfArgon2id13;
    std::uint8_t cipher = kCipherXChaCha20Poly1305;
    KdfParams params;
    Salt salt{};
    Nonce nonce{};
    Check keyCheck{};
};

// What a file is, judged by its first bytes.
enum class FileKind { Encrypted, Plain, Other };
FileKind classify(const unsigned char* bytes, std::size_t size);

// The header's bytes with its checksum; keyCheck is taken as it stands.
HeaderBytes encode(const Header& header);

enum class ParseResult { Ok, Damaged, Unsupported };
// Reads a header from at least kHeaderSize bytes that begin with the magic.
ParseResult decode(const unsigned char* bytes, Header& header);

}  // namespace container
