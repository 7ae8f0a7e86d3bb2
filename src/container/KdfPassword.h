#pragma once

#include <cstdint>
#include <string_view>

#include "container/SecureBuffer.h"

// The bytes of a master password that the key derivation takes under a file's KDF id:
// as given (kKdfArgon2id13), or their Unicode NFC form (kKdfArgon2id13Nfc), so that "が"
// typed as one character or as か and a combining mark gives the same key. Bytes that are
// not UTF-8 are taken as given under either id. The normalized form, and the UTF-16 text
// on the way to it, live in guarded memory that is wiped when dropped.
class KdfPassword {
  public:
    // Throws TableFileError when the normalizer is not available.
    KdfPassword(std::string_view password, std::uint8_t kdf);
    KdfPassword(const KdfPassword&) = delete;
    KdfPassword& operator=(const KdfPassword&) = delete;

    std::string_view bytes() const { return bytes_; }

  private:
    SecureBuffer normalized_;
    std::string_view bytes_;
};
