#include "memory/SecretMemory.h"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Every block starts with this, so that its size and kind are known on release.
struct alignas(16) BlockHead {
    std::size_t size;  // usable bytes after the head
    std::uint32_t mapped;
    std::uint32_t locked;
};
static_assert(sizeof(BlockHead) == 16);

std::atomic<std::uint64_t> lockedBytes{0};
std::atomic<std::uint64_t> refusedBytes{0};
std::atomic<bool> refusalNoted{false};

std::size_t pageSize() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t mappedLength(std::size_t usable) {
    const std::size_t page = pageSize();
    return (usable + sizeof(BlockHead) + page - 1) / page * page;
}

BlockHead* headOf(const void* block) {
    return static_cast<BlockHead*>(const_cast<void*>(block)) - 1;
}

void wipe(void* bytes, std::size_t size) {
    sodium_memzero(bytes, size);
}

// The soft memory-lock limit raised to the hard one, once: the soft one is often far
// below what the user may lock.
bool raiseLockLimit() {
    static std::atomic<bool> tried{false};
    if (tried.exchange(true)) return false;
    rlimit limit{};
    if (::getrlimit(RLIMIT_MEMLOCK, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return false;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_MEMLOCK, &limit) == 0;
}

// Locks a mapping; when the limit refuses, the block stays unlocked and the refusal is
// said once on the error output, without any contents.
bool lockMapping(void* at, std::size_t length) {
    if (::mlock(at, length) == 0 || (raiseLockLimit() && ::mlock(at, length) == 0)) {
        lockedBytes += length;
        return true;
    }
    refusedBytes += length;
    if (!refusalNoted.exchange(true))
        std::fputs(
            "vantry: the memory-lock limit (ulimit -l) is too low to keep the table out of "
            "swap; it is still wiped when freed\n",
            stderr);
    return false;
}

void unlockMapping(BlockHead* head, std::size_t length) {
    if (!head->locked) return;
    ::munlock(head, length);
    lockedBytes -= length;
    head->locked = 0;
}

void* mapBlock(std::size_t size) {
    const std::size_t length = mappedLength(size);
    void* at = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return nullptr;
    ::madvise(at, length, MADV_DONTDUMP);
    auto* head = static_cast<BlockHead*>(at);
    head->size = length - sizeof(BlockHead);
    head->mapped = 1;
    head->locked = lockMapping(at, length) ? 1 : 0;
    return head + 1;
}

void* heapBlock(std::size_t size) {
    void* at = std::malloc(sizeof(BlockHead) + size);
    if (!at) return nullptr;
    auto* head = static_cast<BlockHead*>(at);
    head->size = size;
    head->mapped = 0;
    head->locked = 0;
    return head + 1;
}

}  // namespace

void* SecretMemory::allocate(std::size_t size) noexcept {
    if (size > SIZE_MAX - 2 * pageSize()) return nullptr;
    return size >= kMappedFrom ? mapBlock(size) : heapBlock(size);
}

void SecretMemory::release(void* block) noexcept {
    if (!block) return;
    BlockHead* head = headOf(block);
    wipe(block, head->size);
    if (head->mapped) {
        const std::size_t length = head->size + sizeof(BlockHead);
        unlockMapping(head, length);
        ::munmap(head, length);
    } else {
        std::free(head);
    }
}

void* SecretMemory::resize(void* block, std::size_t size) noexcept {
    if (!block) return allocate(size);
    BlockHead* head = headOf(block);
    if (head->mapped && size >= kMappedFrom) {
        // Pages move with the mapping: nothing is copied, so nothing is left behind.
        const std::size_t oldLength = head->size + sizeof(BlockHead);
        const std::size_t newLength = mappedLength(size);
        if (newLength == oldLength) return block;
        if (newLength < oldLength)
            wipe(reinterpret_cast<char*>(head) + newLength, oldLength - newLength);
        const bool wasLocked = head->locked != 0;
        unlockMapping(head, oldLength);
        void* at = ::mremap(head, oldLength, newLength, MREMAP_MAYMOVE);
        if (at == MAP_FAILED) {
            if (wasLocked) head->locked = lockMapping(head, oldLength) ? 1 : 0;
            return nullptr;
        }
        auto* moved = static_cast<BlockHead*>(at);
        moved->size = newLength - sizeof(BlockHead);
        moved->locked = lockMapping(at, newLength) ? 1 : 0;
        return moved + 1;
    }
    if (!head->mapped && size <= head->size) return block;
    void* grown = allocate(size);
    if (!grown) return nullptr;
    std::memcpy(grown, block, head->size < size ? head->size : size);
    release(block);
    return grown;
}

std::size_t SecretMemory::sizeOf(const void* block) noexcept {
    return block ? headOf(block)->size : 0;
}

SecretMemory::Locking SecretMemory::locking() noexcept {
    return {lockedBytes.load(), refusedBytes.load()};
}
