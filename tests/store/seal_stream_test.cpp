// The table file's cipher worked through in pieces must give libsodium's own bytes:
// files sealed either way open either way, and any changed byte is refused.
#include <gtest/gtest.h>
#include <sodium.h>

#include <vector>

#include "container/SealStream.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Case {
    std::size_t size;
    std::size_t piece;  // a multiple of the block, but for the last piece
};

Bytes random(std::size_t size) {
    Bytes bytes(size);
    if (size > 0) randombytes_buf(bytes.data(), bytes.size());
    return bytes;
}

// libsodium's one call: ciphertext followed by the tag.
Bytes sealedAtOnce(const Bytes& key, const container::Nonce& nonce, const Bytes& ad,
                   const Bytes& message) {
    Bytes sealed(message.size() + container::kTagSize);
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), nullptr, message.data(),
                                               message.size(), ad.data(), ad.size(), nullptr,
                                               nonce.data(), key.data());
    return sealed;
}

Bytes sealedInPieces(const Bytes& key, const container::Nonce& nonce, const Bytes& ad,
                     const Bytes& message, std::size_t piece) {
    SealStream stream(key.data(), nonce, ad.data(), ad.size());
    Bytes sealed(message.size());
    for (std::size_t at = 0; at < message.size(); at += piece) {
        const std::size_t n = std::min(piece, message.size() - at);
        stream.encrypt(message.data() + at, sealed.data() + at, n);
    }
    const container::Tag tag = stream.tag();
    sealed.insert(sealed.end(), tag.begin(), tag.end());
    return sealed;
}

// The plaintext when the tag verifies, nothing otherwise.
std::optional<Bytes> openedInPieces(const Bytes& key, const container::Nonce& nonce,
                                    const Bytes& ad, const Bytes& sealed, std::size_t piece) {
    const std::size_t size = sealed.size() - container::kTagSize;
    SealStream stream(key.data(), nonce, ad.data(), ad.size());
    Bytes message(size);
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        stream.decrypt(sealed.data() + at, message.data() + at, n);
    }
    if (!stream.verify(sealed.data() + size)) return std::nullopt;
    return message;
}

TEST(SealStream, GivesLibsodiumsBytesAndOpensThemForEverySizeAndPiece) {
    ASSERT_GE(sodium_init(), 0);
    const std::vector<Case> cases = {
        {0, 64},
        {1, 64},
        {15, 64},
        {16, 64},
        {63, 64},
        {64, 64},
        {65, 64},
        {127, 64},
        {1000, 128},
        {4096, 4096},
        {4097, 4096},
        {12345, 64},
        {3 * 4096 + 17, 1024},
        {70000, 65536},
    };
    for (const Case& c : cases) {
        for (std::size_t adSize : {0, 5, 16, 96}) {
            SCOPED_TRACE(testing::Message() << "size " << c.size << ", piece " << c.piece
                                            << ", additional data " << adSize);
            const Bytes key = random(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
            container::Nonce nonce;
            randombytes_buf(nonce.data(), nonce.size());
            const Bytes ad = random(adSize);
            const Bytes message = random(c.size);

            const Bytes reference = sealedAtOnce(key, nonce, ad, message);
            EXPECT_EQ(sealedInPieces(key, nonce, ad, message, c.piece), reference);
            EXPECT_EQ(openedInPieces(key, nonce, ad, reference, c.piece), message);
        }
    }
}

TEST(SealStream, RefusesAnyChangedByteOfTheCiphertextTagOrAdditionalData) {
    ASSERT_GE(sodium_init(), 0);
    const Bytes key = random(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    container::Nonce nonce;
    randombytes_buf(nonce.data(), nonce.size());
    const Bytes ad = random(96);
    const Bytes message = random(300);
    const Bytes sealed = sealedAtOnce(key, nonce, ad, message);
    for (std::size_t at :
         {std::size_t{0}, std::size_t{64}, std::size_t{299}, std::size_t{300}, sealed.size() - 1}) {
        SCOPED_TRACE(at);
        Bytes altered = sealed;
        altered[at] ^= 0x01;
        EXPECT_EQ(openedInPieces(key, nonce, ad, altered, 128), std::nullopt);
    }
    Bytes otherAd = ad;
    otherAd[95] ^= 0x80;
    EXPECT_EQ(openedInPieces(key, nonce, otherAd, sealed, 128), std::nullopt);
    container::Nonce otherNonce = nonce;
    otherNonce[23] ^= 0x01;
    EXPECT_EQ(openedInPieces(key, otherNonce, ad, sealed, 128), std::nullopt);
}

TEST(SealStream, APieceThatLeavesABlockHalfUsedMustBeTheLast) {
    const Bytes key = random(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    const container::Nonce nonce{};
    SealStream stream(key.data(), nonce, nullptr, 0);
    const Bytes message(100);
    Bytes out(100);
    stream.encrypt(message.data(), out.data(), 10);
    EXPECT_THROW(stream.encrypt(message.data(), out.data(), 10), std::logic_error);
}

}  // namespace
