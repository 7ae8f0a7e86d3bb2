#pragma once

#include <sodium.h>

#include <cstddef>
#include <cstdint>

#include "container/ContainerFormat.h"
#include "container/SecureBuffer.h"

// libsodium's XChaCha20-Poly1305 (IETF), the cipher of the table file, worked through in
// pieces: the same bytes as crypto_aead_xchacha20poly1305_ietf_encrypt and _decrypt, built
// from libsodium's own HChaCha20, ChaCha20 (IETF) and Poly1305, so that neither a whole
// sealed file nor a second whole image has to be in memory at once.
//
// Pieces come in order; every piece but the last is a multiple of kBlock bytes.
class SealStream {
  public:
    static constexpr std::size_t kBlock = 64;

    // key: crypto_aead_xchacha20poly1305_ietf_KEYBYTES; ad: the additional data.
    SealStream(const unsigned char* key, const container::Nonce& nonce, const unsigned char* ad,
               std::size_t adSize);
    ~SealStream();
    SealStream(const SealStream&) = delete;
    SealStream& operator=(const SealStream&) = delete;

    // in and out do not overlap.
    void encrypt(const unsigned char* in, unsigned char* out, std::size_t size);
    // The plaintext is not to be trusted before verify() has passed.
    void decrypt(const unsigned char* in, unsigned char* out, std::size_t size);

    // The tag of all that went through; ends the stream.
    container::Tag tag();
    // Compares in constant time with the tag the stream computed; ends the stream.
    bool verify(const unsigned char* tag);

  private:
    std::uint32_t nextCounter(std::size_t size) const;

    SecureBuffer subkey_;
    unsigned char nonce_[crypto_stream_chacha20_ietf_NONCEBYTES] = {};
    crypto_onetimeauth_poly1305_state mac_{};
    std::uint64_t adSize_;
    std::uint64_t done_ = 0;
    bool ended_ = false;
};
