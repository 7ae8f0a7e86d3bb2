#pragma once

#include <cstddef>
#include <cstdint>

// Memory for decrypted table contents: every block is wiped before it goes back to the
// system, so that nothing of a table outlives it in freed memory. Large blocks are mapped
// on their own and locked against swapping where the memory-lock limit allows; they are
// also left out of core files. From 2 MiB on they are made of transparent huge pages
// where the kernel offers them, and they grow by moving their pages, never copying them.
// Thread-safe.
class SecretMemory {
  public:
    // Blocks of at least this many bytes are mapped and locked; smaller ones come from the
    // heap and are only wiped.
    static constexpr std::size_t kMappedFrom = 64 * 1024;
    // The most a block may hold in one huge page: where the kernel offers them, such a
    // block is faulted in at once instead of a small page at a time.
    static constexpr std::size_t kOneHugePage = 2 * 1024 * 1024 - 16;

    // Null when the memory cannot be had. Aligned for any scalar type.
    static void* allocate(std::size_t size) noexcept;
    // Wipes and frees; null is ignored.
    static void release(void* block) noexcept;
    // Like realloc; a moved block is wiped where it was. Null when the memory cannot be
    // had, the block then unchanged.
    static void* resize(void* block, std::size_t size) noexcept;
    // Bytes usable in a block.
    static std::size_t sizeOf(const void* block) noexcept;

    struct Locking {
        std::uint64_t lockedBytes = 0;   // now locked against swapping
        std::uint64_t refusedBytes = 0;  // large blocks the limit left unlocked, since start
    };
    static Locking locking() noexcept;
};
