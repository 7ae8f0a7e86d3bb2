/*
 * Owns one sodium_malloc block, passed on by move only; failure to set up libsodium or to allocate
 * surfaces as std::bad_alloc.
 */
#include "container/SecureBuffer.h"

#include <sodium.h>

#include <new>
#include <utility>

SecureBuffer::SecureBuffer(std::size_t size) : size_(size) {
    if (sodium_init() < 0) throw std::bad_alloc();
    data_ = static_cast<unsigned char*>(sodium_malloc(size));
    if (!data_) throw std::bad_alloc();
}

SecureBuffer::~SecureBuffer() {
    sodium_free(data_);  // zeroes before freeing
}

SecureBuffer::SecureBuffer(SecureBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecureBuffer& SecureBuffer::operator=(SecureBuffer&& other) noexcept {
    // The old block passes to other and is wiped when other is destroyed.
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
}
