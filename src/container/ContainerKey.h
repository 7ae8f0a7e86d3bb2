#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "container/ContainerFormat.h"
#include "container/KdfParams.h"
#include "container/SecureBuffer.h"

// The keys of one table file, derived once per unlock from the master password, the
// file's salt, KDF id and KDF cost: one for the cipher, one for the check value that
// tells a wrong password from a damaged file, one for the hash that binds a file's block
// table to its header. All live in guarded memory, wiped when
// dropped. A key keeps its KDF id, and every file sealed under it records that id: a file
// whose key was taken from the password's bytes as given stays so.
class ContainerKey {
  public:
    // Argon2id over the password as the KDF id takes it (KdfPassword); slow on purpose.
    // Throws TableFileError when the memory cannot be had.
    static ContainerKey derive(std::string_view password, const KdfParams& params,
                               const container::Salt& salt, std::uint8_t kdf);
    // A key for a new file: a fresh random salt, the password in NFC (kKdfArgon2id13Nfc).
    static ContainerKey fresh(std::string_view password, const KdfParams& params);

    // The same keys in new guarded memory: a restored file is sealed under the key its
    // backup was unlocked with, while the backup keeps its own.
    ContainerKey copy() const;

    std::uint8_t kdf() const { return kdf_; }
    const KdfParams& params() const { return params_; }
    const container::Salt& salt() const { return salt_; }
    const unsigned char* cipherKey() const { return keys_.data(); }

    // Keyed hash of the header's first bytes, before the check value itself.
    container::Check check(const unsigned char* header) const;
    // Keyed hash of the whole header (kHeaderSize bytes) and a version 4 block table.
    container::SealDigest sealDigest(const unsigned char* header, const unsigned char* table,
                                     std::size_t tableSize) const;
    // Both keys are the same: the same password, salt and cost.
    bool sameAs(const ContainerKey& other) const;

  private:
    ContainerKey(SecureBuffer keys, std::uint8_t kdf, const KdfParams& params,
                 const container::Salt& salt);

    SecureBuffer keys_;
    std::uint8_t kdf_;
    KdfParams params_;
    container::Salt salt_;
};
