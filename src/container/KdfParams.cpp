#include "container/KdfParams.h"

#include <sodium.h>

namespace {
constexpr std::uint32_t kHeadroom = 4;
}  // namespace

KdfParams KdfParams::programDefault() {
    return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
}

KdfParams KdfParams::cheapest() {
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

KdfParams KdfParams::largestAccepted() {
    const KdfParams own = programDefault();
    return {own.opslimit * kHeadroom, own.memlimit * kHeadroom};
}

bool KdfParams::acceptable() const {
    const KdfParams least = cheapest();
    const KdfParams most = largestAccepted();
    return opslimit >= least.opslimit && opslimit <= most.opslimit && memlimit >= least.memlimit &&
           memlimit <= most.memlimit;
}
