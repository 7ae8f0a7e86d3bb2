#pragma once

#include <string_view>

#include "container/ContainerFormat.h"
#include "container/KdfParams.h"
#include "container/SecureBuffer.h"

// The keys of one table file, derived once per unlock from the master password, the
// file's salt and its KDF cost: one for the cipher, one for the check value that tells a
// wrong password from a damaged file. Both live in guarded memory, wiped when dropped.
class ContainerKey {
  public:
    // Argon2id; slow on purpose. Throws TableFileError when the memory cannot be had.
    static ContainerKey derive(std::string_view password, const KdfParams& params,
                               const container::Salt& salt);
    // As derive, with a fresh random salt.
    static ContainerKey fresh(std::string_view password, const KdfParams& params);

    const KdfParams& params() const { return params_; }
    const container::Salt& salt() const { return salt_; }
    const unsigned char* cipherKey() const { return keys_.data(); }

    // Keyed hash of the header's first bytes, before the check value itself.
    container::Check check(const unsigned char* header) const;
    // Both keys are the same: the same password, salt and cost.
    bool sameAs(const ContainerKey& other) const;

  private:
    ContainerKey(SecureBuffer keys, const KdfParams& params, const container::Salt& salt);

    SecureBuffer keys_;
    KdfParams params_;
    container::Salt salt_;
};
