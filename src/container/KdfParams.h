#pragma once

#include <cstdint>

// Cost of turning the master password into the key (Argon2id). Stored in the file's
// header, so that a later version may raise it and older files still open.
struct KdfParams {
    std::uint32_t opslimit = 0;  // passes over the memory
    std::uint64_t memlimit = 0;  // bytes

    // What the program writes: libsodium's MODERATE limits (3 passes, 256 MiB).
    static KdfParams programDefault();
    // The smallest cost libsodium accepts; only for tests and benchmarks of other parts.
    static KdfParams cheapest();
    // The largest cost a header may ask for: four times programDefault() in passes and in
    // memory. A later version may raise its own cost that far before older ones refuse it.
    static KdfParams largestAccepted();

    // Between cheapest() and largestAccepted(), both ends included: a header asking for
    // anything else is not ours, and no key is derived for it.
    bool acceptable() const;

    bool operator==(const KdfParams&) const = default;
};
