// Every block the program frees through the C library is wiped first, whoever allocated
// it: the toolkit's strings and buffers that once held an account or the master password
// leave nothing behind in freed memory. Linked into the programs (not the store library),
// it replaces free and realloc by wrappers around the C library's own; memory sanitizers
// bring their own allocator, so their builds leave it out.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define VANTRY_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANTRY_OWN_ALLOCATOR 1
#endif

#ifndef VANTRY_OWN_ALLOCATOR

#include <malloc.h>
#include <string.h>

extern "C" {

void* __libc_malloc(size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);

void free(void* block) {
    if (!block) return;
    explicit_bzero(block, malloc_usable_size(block));
    __libc_free(block);
}

// The C library's realloc frees a moved block unwiped: grow by copying instead.
void* realloc(void* block, size_t size) {
    if (!block) return __libc_malloc(size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    const size_t usable = malloc_usable_size(block);
    if (size <= usable) {
        // Shrinking happens in place; the tail given up is wiped first.
        explicit_bzero(static_cast<char*>(block) + size, usable - size);
        return __libc_realloc(block, size);
    }
    void* grown = __libc_malloc(size);
    if (!grown) return nullptr;
    memcpy(grown, block, usable);
    free(block);
    return grown;
}

}  // extern "C"

#endif
