#include "container/SealStream.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

constexpr unsigned char kZeros[16] = {};

static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == container::kNonceSize);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == container::kTagSize);
static_assert(crypto_core_hchacha20_OUTPUTBYTES == crypto_stream_chacha20_ietf_KEYBYTES);

void putLength(crypto_onetimeauth_poly1305_state& mac, std::uint64_t length) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(length >> (8 * i));
    crypto_onetimeauth_poly1305_update(&mac, bytes, sizeof bytes);
}

}  // namespace

// As libsodium does it: the nonce's first 16 bytes and the key give a subkey (HChaCha20);
// the last 8 bytes, after four zero bytes, are the ChaCha20 nonce. Block 0 of the stream
// keys Poly1305, the message is encrypted from block 1 on, and the tag covers the
// additional data and the ciphertext, each padded to 16 bytes, then both lengths.
SealStream::SealStream(const unsigned char* key, const container::Nonce& nonce,
                       const unsigned char* ad, std::size_t adSize)
    : subkey_(crypto_stream_chacha20_ietf_KEYBYTES), adSize_(adSize) {
    crypto_core_hchacha20(subkey_.data(), nonce.data(), key, nullptr);
    std::memcpy(nonce_ + 4, nonce.data() + crypto_core_hchacha20_INPUTBYTES, 8);
    unsigned char block0[kBlock];
    crypto_stream_chacha20_ietf(block0, sizeof block0, nonce_, subkey_.data());
    crypto_onetimeauth_poly1305_init(&mac_, block0);
    sodium_memzero(block0, sizeof block0);
    crypto_onetimeauth_poly1305_update(&mac_, ad, adSize);
    crypto_onetimeauth_poly1305_update(&mac_, kZeros, (16 - adSize % 16) % 16);
}

SealStream::~SealStream() {
    sodium_memzero(&mac_, sizeof mac_);
}

std::uint32_t SealStream::nextCounter(std::size_t size) const {
    if (ended_ || done_ % kBlock != 0) throw std::logic_error("SealStream: piece out of order");
    const std::uint64_t last = 1 + (done_ + size) / kBlock;
    if (last > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("SealStream: message too long");
    return static_cast<std::uint32_t>(1 + done_ / kBlock);
}

void SealStream::encrypt(const unsigned char* in, unsigned char* out, std::size_t size) {
    const std::uint32_t counter = nextCounter(size);
    crypto_stream_chacha20_ietf_xor_ic(out, in, size, nonce_, counter, subkey_.data());
    crypto_onetimeauth_poly1305_update(&mac_, out, size);
    done_ += size;
}

void SealStream::decrypt(const unsigned char* in, unsigned char* out, std::size_t size) {
    const std::uint32_t counter = nextCounter(size);
    crypto_onetimeauth_poly1305_update(&mac_, in, size);
    crypto_stream_chacha20_ietf_xor_ic(out, in, size, nonce_, counter, subkey_.data());
    done_ += size;
}

container::Tag SealStream::tag() {
    if (ended_) throw std::logic_error("SealStream: ended");
    ended_ = true;
    crypto_onetimeauth_poly1305_update(&mac_, kZeros, (16 - done_ % 16) % 16);
    putLength(mac_, adSize_);
    putLength(mac_, done_);
    container::Tag tag{};
    crypto_onetimeauth_poly1305_final(&mac_, tag.data());
    return tag;
}

bool SealStream::verify(const unsigned char* expected) {
    const container::Tag computed = tag();
    return crypto_verify_16(computed.data(), expected) == 0;
}
