#include "container/KdfPassword.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <climits>

#include "container/ContainerFormat.h"
#include "container/TableFileError.h"

namespace {

UChar* units(SecureBuffer& buffer) {
    return reinterpret_cast<UChar*>(buffer.data());
}

std::int32_t capacity(const SecureBuffer& buffer) {
    return static_cast<std::int32_t>(buffer.size() / sizeof(UChar));
}

[[noreturn]] void cannotNormalize() {
    throw TableFileError("マスターパスワードを正規化できません");
}

}  // namespace

KdfPassword::KdfPassword(std::string_view password, std::uint8_t kdf) : bytes_(password) {
    if (kdf != container::kKdfArgon2id13Nfc || password.empty()) return;
    // Each step below may take three times the last one's length; all within ICU's.
    if (password.size() > INT32_MAX / 9) cannotNormalize();
    const auto size = static_cast<std::int32_t>(password.size());

    // UTF-16 takes no more units than UTF-8 takes bytes.
    SecureBuffer utf16(password.size() * sizeof(UChar));
    UErrorCode error = U_ZERO_ERROR;
    std::int32_t length = 0;
    u_strFromUTF8(units(utf16), capacity(utf16), &length, password.data(), size, &error);
    if (U_FAILURE(error)) return;  // not UTF-8: the bytes as given

    const UNormalizer2* nfc = unorm2_getNFCInstance(&error);
    if (U_FAILURE(error)) cannotNormalize();
    // NFC grows a text to at most three times its UTF-16 units; with that room the
    // normalizer writes straight into guarded memory.
    SecureBuffer composed(3 * static_cast<std::size_t>(length) * sizeof(UChar));
    const std::int32_t composedLength =
        unorm2_normalize(nfc, units(utf16), length, units(composed), capacity(composed), &error);
    if (U_FAILURE(error)) cannotNormalize();

    // A UTF-16 unit takes at most three bytes of UTF-8.
    normalized_ = SecureBuffer(3 * static_cast<std::size_t>(composedLength));
    std::int32_t utf8Length = 0;
    u_strToUTF8(reinterpret_cast<char*>(normalized_.data()),
                static_cast<std::int32_t>(normalized_.size()), &utf8Length, units(composed),
                composedLength, &error);
    if (U_FAILURE(error)) cannotNormalize();
    bytes_ = std::string_view(reinterpret_cast<const char*>(normalized_.data()),
                              static_cast<std::size_t>(utf8Length));
}
