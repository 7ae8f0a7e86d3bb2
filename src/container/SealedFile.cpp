#include "container/SealedFile.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "container/SealStream.h"
#include "store/DbError.h"

using namespace container;

static_assert(SealedFile::kPieceSize % SealStream::kBlock == 0);

SealedFile::SealedFile(std::string path, std::vector<unsigned char> bytes, const Header& header)
    : path_(std::move(path)), bytes_(std::move(bytes)), header_(header) {}

container::Header SealedFile::check(const std::string& path, const unsigned char* start,
                                    std::uint64_t fileSize) {
    const std::size_t available = fileSize < kHeaderSize ? fileSize : kHeaderSize;
    switch (classify(start, available)) {
        case FileKind::Plain:
            throw EPlainTableFile(path);
        case FileKind::Other:
            throw ENotATableFile(path);
        case FileKind::Encrypted:
            break;
    }
    if (fileSize < kHeaderSize + kTagSize) throw EDamagedTableFile(path);
    Header header;
    switch (decode(start, header)) {
        case ParseResult::Damaged:
            throw EDamagedTableFile(path);
        case ParseResult::Unsupported:
            throw EUnsupportedTableFile(path);
        case ParseResult::Ok:
            break;
    }
    return header;
}

SealedFile SealedFile::parse(const std::string& path, std::vector<unsigned char> bytes) {
    const Header header = check(path, bytes.data(), bytes.size());
    return SealedFile(path, std::move(bytes), header);
}

namespace {

// A header for a new save: the key's cost and salt, a fresh nonce.
HeaderBytes freshHeader(const ContainerKey& key, Header& header) {
    header.params = key.params();
    header.salt = key.salt();
    randombytes_buf(header.nonce.data(), header.nonce.size());
    header.keyCheck = key.check(encode(header).data());
    return encode(header);
}

}  // namespace

void SealedFile::seal(const ContainerKey& key, const unsigned char* image, std::size_t size,
                      std::vector<unsigned char>& out) {
    Header header;
    const HeaderBytes head = freshHeader(key, header);
    out.resize(kHeaderSize + size + kTagSize);
    std::memcpy(out.data(), head.data(), kHeaderSize);
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + kHeaderSize, &sealedSize, image, size,
                                               head.data(), kHeaderSize, nullptr,
                                               header.nonce.data(), key.cipherKey());
}

void SealedFile::write(const ContainerKey& key, const unsigned char* image, std::size_t size,
                       const atomicfile::Sink& sink) {
    Header header;
    const HeaderBytes head = freshHeader(key, header);
    sink(head.data(), head.size());
    SealStream stream(key.cipherKey(), header.nonce, head.data(), head.size());
    std::vector<unsigned char> piece(std::min(size, kPieceSize));
    for (std::size_t at = 0; at < size; at += piece.size()) {
        const std::size_t n = std::min(piece.size(), size - at);
        stream.encrypt(image + at, piece.data(), n);
        sink(piece.data(), n);
    }
    const Tag tag = stream.tag();
    sink(tag.data(), tag.size());
}

std::size_t SealedFile::imageSize() const {
    return bytes_.size() - kHeaderSize - kTagSize;
}

ContainerKey SealedFile::deriveKey(std::string_view password) const {
    ContainerKey key = ContainerKey::derive(password, header_.params, header_.salt);
    if (!fits(key)) throw EWrongPassword(path_);
    return key;
}

bool SealedFile::fits(const ContainerKey& key) const {
    return sodium_memcmp(key.check(bytes_.data()).data(), header_.keyCheck.data(), kCheckSize) == 0;
}

void SealedFile::open(const ContainerKey& key, unsigned char* out) const {
    unsigned long long opened = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            out, &opened, nullptr, bytes_.data() + kHeaderSize, bytes_.size() - kHeaderSize,
            bytes_.data(), kHeaderSize, header_.nonce.data(), key.cipherKey()) != 0)
        throw EDamagedTableFile(path_);
}
