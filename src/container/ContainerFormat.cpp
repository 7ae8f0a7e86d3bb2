#include "container/ContainerFormat.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

static_assert(container::kChunkOverhead == crypto_secretstream_xchacha20poly1305_ABYTES);
static_assert(container::kNonceSize == crypto_secretstream_xchacha20poly1305_HEADERBYTES);
static_assert(container::kNonceSize == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(container::kBlockOverhead == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(container::kSaveNonceSize + sizeof(std::uint64_t) == container::kNonceSize);

namespace container {
namespace {

constexpr unsigned char kSqliteMagic[16] = "SQLite format 3";

template <class T>
void put(unsigned char* at, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

template <class T>
T get(const unsigned char* at) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(at[i]) << (8 * i);
    return value;
}

Check checksum(const unsigned char* bytes) {
    Check sum{};
    crypto_generichash(sum.data(), sum.size(), bytes, kChecksumOffset, nullptr, 0);
    return sum;
}

}  // namespace

FileKind classify(const unsigned char* bytes, std::size_t size) {
    if (size >= sizeof kSqliteMagic && std::memcmp(bytes, kSqliteMagic, sizeof kSqliteMagic) == 0)
        return FileKind::Plain;
    // A file cut inside the magic is still ours, and damaged.
    const std::size_t n = std::min(size, kMagic.size());
    if (std::memcmp(bytes, kMagic.data(), n) == 0) return FileKind::Encrypted;
    return FileKind::Other;
}

HeaderBytes encode(const Header& header) {
    HeaderBytes out{};
    unsigned char* p = out.data();
    std::memcpy(p, kMagic.data(), kMagic.size());
    put<std::uint16_t>(p + 8, header.version);
    p[10] = header.kdf;
    p[11] = header.cipher;
    put<std::uint32_t>(p + 12, header.params.opslimit);
    put<std::uint64_t>(p + 16, header.params.memlimit);
    std::memcpy(p + 24, header.salt.data(), kSaltSize);
    if (inBlocks(header.version)) {
        std::memcpy(p + 40, header.nonce.data(), kSaveNonceSize);
        put<std::uint64_t>(p + 40 + kSaveNonceSize, header.imageSize);
    } else {
        std::memcpy(p + 40, header.nonce.data(), kNonceSize);
    }
    std::memcpy(p + kKeyCheckOffset, header.keyCheck.data(), kCheckSize);
    const Check sum = checksum(p);
    std::memcpy(p + kChecksumOffset, sum.data(), kCheckSize);
    return out;
}

std::uint64_t smallestFileSize(std::uint16_t version) {
    switch (version) {
        case kVersion1:
            return kHeaderSize + kTagSize;
        case kVersion2:
            return kHeaderSize + kChunkOverhead;
        case kVersion4:
            return kHeaderSize + kSealDigestSize;
        default:
            return kHeaderSize;
    }
}

ParseResult decode(const unsigned char* p, std::uint64_t fileSize, Header& header) {
    // The version comes first: a later version may lay out the rest differently.
    header.version = get<std::uint16_t>(p + 8);
    if (header.version != kVersion1 && header.version != kVersion2 && !inBlocks(header.version))
        return ParseResult::Unsupported;
    if (fileSize < smallestFileSize(header.version)) return ParseResult::Damaged;
    if (sodium_memcmp(checksum(p).data(), p + kChecksumOffset, kCheckSize) != 0)
        return ParseResult::Damaged;
    header.kdf = p[10];
    header.cipher = p[11];
    const std::uint8_t cipher = header.version == kVersion1   ? kCipherXChaCha20Poly1305
                                : header.version == kVersion2 ? kCipherSecretStream
                                : header.version == kVersion3 ? kCipherBlocks
                                                              : kCipherKeptBlocks;
    if ((header.kdf != kKdfArgon2id13 && header.kdf != kKdfArgon2id13Nfc) ||
        header.cipher != cipher)
        return ParseResult::Unsupported;
    header.params.opslimit = get<std::uint32_t>(p + 12);
    header.params.memlimit = get<std::uint64_t>(p + 16);
    if (!header.params.acceptable()) return ParseResult::CostOutOfBounds;
    std::memcpy(header.salt.data(), p + 24, kSaltSize);
    if (inBlocks(header.version)) {
        header.nonce = {};
        std::memcpy(header.nonce.data(), p + 40, kSaveNonceSize);
        header.imageSize = get<std::uint64_t>(p + 40 + kSaveNonceSize);
    } else {
        std::memcpy(header.nonce.data(), p + 40, kNonceSize);
    }
    std::memcpy(header.keyCheck.data(), p + kKeyCheckOffset, kCheckSize);
    return ParseResult::Ok;
}

std::optional<std::uint64_t> imageSize(const Header& header, std::uint64_t fileSize) {
    if (fileSize < kHeaderSize) return std::nullopt;
    const std::uint64_t sealed = fileSize - kHeaderSize;
    if (inBlocks(header.version)) {
        // The size is stated; the file must be exactly its blocks, no more, no less.
        const std::uint64_t size = header.imageSize;
        if (size > sealed) return std::nullopt;
        const std::uint64_t added = header.version == kVersion3
                                        ? blockCount(size) * kBlockOverhead
                                        : blockCount(size) * kEntrySize + kSealDigestSize;
        if (sealed - size != added) return std::nullopt;
        return size;
    }
    if (header.version == kVersion1) {
        if (sealed < kTagSize) return std::nullopt;
        return sealed - kTagSize;
    }
    // Whole chunks, then a last one of at least its overhead.
    const std::uint64_t whole = sealed / (kChunkSize + kChunkOverhead);
    const std::uint64_t rest = sealed % (kChunkSize + kChunkOverhead);
    if (rest < kChunkOverhead) return std::nullopt;
    return whole * kChunkSize + (rest - kChunkOverhead);
}

Nonce blockNonce(const Header& header, std::uint64_t index) {
    Nonce nonce = header.nonce;
    put<std::uint64_t>(nonce.data() + kSaveNonceSize, index);
    return nonce;
}

}  // namespace container
