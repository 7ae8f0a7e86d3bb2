#include "container/ContainerKey.h"

#include <sodium.h>

#include <algorithm>

#include "container/KdfPassword.h"
#include "container/TableFileError.h"

namespace {

constexpr std::size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr char kContext[crypto_kdf_CONTEXTBYTES + 1] = "VantryTb";
constexpr std::uint64_t kCipherSubkey = 1;
constexpr std::uint64_t kCheckSubkey = 2;
constexpr std::uint64_t kSealSubkey = 3;
constexpr std::size_t kKeys = 3;

static_assert(kKeySize == crypto_kdf_KEYBYTES);
static_assert(kKeySize == crypto_secretstream_xchacha20poly1305_KEYBYTES);
static_assert(container::kSaltSize == crypto_pwhash_SALTBYTES);

}  // namespace

ContainerKey::ContainerKey(SecureBuffer keys, std::uint8_t kdf, const KdfParams& params,
                           const container::Salt& salt)
    : keys_(std::move(keys)), kdf_(kdf), params_(params), salt_(salt) {}

ContainerKey ContainerKey::copy() const {
    SecureBuffer keys(keys_.size());
    std::copy(keys_.data(), keys_.data() + keys_.size(), keys.data());
    return ContainerKey(std::move(keys), kdf_, params_, salt_);
}

ContainerKey ContainerKey::derive(std::string_view password, const KdfParams& params,
                                  const container::Salt& salt, std::uint8_t kdf) {
    if (sodium_init() < 0) throw TableFileError("暗号ライブラリを初期化できません");
    const KdfPassword input(password, kdf);
    const std::string_view bytes = input.bytes();
    SecureBuffer master(kKeySize);
    if (crypto_pwhash(master.data(), master.size(), bytes.data(), bytes.size(), salt.data(),
                      params.opslimit, static_cast<std::size_t>(params.memlimit),
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw TableFileError("マスターパスワードから鍵を作れません (メモリが足りません)");
    SecureBuffer keys(kKeys * kKeySize);
    crypto_kdf_derive_from_key(keys.data(), kKeySize, kCipherSubkey, kContext, master.data());
    crypto_kdf_derive_from_key(keys.data() + kKeySize, kKeySize, kCheckSubkey, kContext,
                               master.data());
    crypto_kdf_derive_from_key(keys.data() + 2 * kKeySize, kKeySize, kSealSubkey, kContext,
                               master.data());
    return ContainerKey(std::move(keys), kdf, params, salt);
}

ContainerKey ContainerKey::fresh(std::string_view password, const KdfParams& params) {
    if (sodium_init() < 0) throw TableFileError("暗号ライブラリを初期化できません");
    container::Salt salt;
    randombytes_buf(salt.data(), salt.size());
    return derive(password, params, salt, container::kKdfArgon2id13Nfc);
}

container::Check ContainerKey::check(const unsigned char* header) const {
    container::Check value{};
    crypto_generichash(value.data(), value.size(), header, container::kKeyCheckOffset,
                       keys_.data() + kKeySize, kKeySize);
    return value;
}

container::SealDigest ContainerKey::sealDigest(const unsigned char* header,
                                               const unsigned char* table,
                                               std::size_t tableSize) const {
    crypto_generichash_state state;
    container::SealDigest digest{};
    crypto_generichash_init(&state, keys_.data() + 2 * kKeySize, kKeySize, digest.size());
    crypto_generichash_update(&state, header, container::kHeaderSize);
    crypto_generichash_update(&state, table, tableSize);
    crypto_generichash_final(&state, digest.data(), digest.size());
    sodium_memzero(&state, sizeof state);
    return digest;
}

bool ContainerKey::sameAs(const ContainerKey& other) const {
    return keys_.size() == other.keys_.size() &&
           sodium_memcmp(keys_.data(), other.keys_.data(), keys_.size()) == 0;
}
