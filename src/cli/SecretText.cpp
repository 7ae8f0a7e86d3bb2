/*
 * Holds a password in a std::string and overwrites the whole block whenever the text is dropped,
 * moved away or outgrows it.
 */
#include "cli/SecretText.h"

#include <sodium.h>

namespace {
constexpr size_t kReserved = 256;
}

SecretText::~SecretText() {
    wipe();
}

// Moving a short string may copy its characters and leave them in the source, hence the wipe.
SecretText::SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) {
    other.wipe();
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    if (this != &other) {
        wipe();
        text_ = std::move(other.text_);
        other.wipe();
    }
    return *this;
}

void SecretText::append(char c) {
    if (text_.capacity() < kReserved) text_.reserve(kReserved);
    if (text_.size() == text_.capacity()) {
        // Grown by hand so that the old block is wiped before it is freed.
        std::string bigger;
        bigger.reserve(text_.capacity() * 2);
        bigger.append(text_);
        wipe();
        text_ = std::move(bigger);
    }
    text_.push_back(c);
}

void SecretText::wipe() {
    // Capacity, not size, so that bytes past the current end are overwritten too.
    if (text_.capacity() > 0) sodium_memzero(text_.data(), text_.capacity());
    text_.clear();
}
