#include "container/SealedFile.h"

#include <sodium.h>

#include <cstring>

#include "store/DbError.h"

using namespace container;

SealedFile::SealedFile(std::string path, std::vector<unsigned char> bytes, const Header& header)
    : path_(std::move(path)), bytes_(std::move(bytes)), header_(header) {}

SealedFile SealedFile::parse(const std::string& path, std::vector<unsigned char> bytes) {
    switch (classify(bytes.data(), bytes.size())) {
        case FileKind::Plain:
            throw EPlainTableFile(path);
        case FileKind::Other:
            throw ENotATableFile(path);
        case FileKind::Encrypted:
            break;
    }
    if (bytes.size() < kHeaderSize + kTagSize) throw EDamagedTableFile(path);
    Header header;
    switch (decode(bytes.data(), header)) {
        case ParseResult::Damaged:
            throw EDamagedTableFile(path);
        case ParseResult::Unsupported:
            throw EUnsupportedTableFile(path);
        case ParseResult::Ok:
            break;
    }
    return SealedFile(path, std::move(bytes), header);
}

void SealedFile::seal(const ContainerKey& key, const unsigned char* image, std::size_t size,
                      std::vector<unsigned char>& out) {
    Header header;
    header.params = key.params();
    header.salt = key.salt();
    randombytes_buf(header.nonce.data(), header.nonce.size());
    header.keyCheck = key.check(encode(header).data());
    const HeaderBytes head = encode(header);

    out.resize(kHeaderSize + size + kTagSize);
    std::memcpy(out.data(), head.data(), kHeaderSize);
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + kHeaderSize, &sealedSize, image, size,
                                               head.data(), kHeaderSize, nullptr,
                                               header.nonce.data(), key.cipherKey());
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
