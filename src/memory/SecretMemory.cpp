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

// A transparent huge page: one fault (and one mlock step) for 512 small pages, which on
// a fresh mapping of an unlocked table is most of the unlock's time.
constexpr std::size_t kHugePage = 2 * 1024 * 1024;
static_assert(SecretMemory::kOneHugePage + sizeof(BlockHead) == kHugePage);

// Whether the kernel gives huge pages to a mapping that asks ("madvise") or to every one
// ("always"); otherwise rounding to them would only waste memory.
bool hugePagesOffered() {
    static const bool offered = [] {
        std::FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "re");
        if (!file) return false;
        char line[128] = {};
        const bool read = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
        return read && (std::strstr(line, "[always]") || std::strstr(line, "[madvise]"));
    }();
    return offered;
}

// Mappings of at least a huge page are made of whole huge pages, at an address aligned
// to one, so that the kernel can back them so.
std::size_t mappingUnit(std::size_t length) {
    return length >= kHugePage && hugePagesOffered() ? kHugePage : pageSize();
}

std::size_t mappedLength(std::size_t usable) {
    const std::size_t page = pageSize();
    const std::size_t length = (usable + sizeof(BlockHead) + page - 1) / page * page;
    const std::size_t unit = mappingUnit(length);
    return (length + unit - 1) / unit * unit;
}

// A mapping of length bytes at a multiple of unit; the slack mapped to find it is given
// back at once, never touched.
void* mapAligned(std::size_t length, std::size_t unit, int protection) {
    // Address space only, when nothing may touch it yet: it takes no memory.
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (protection == PROT_NONE ? MAP_NORESERVE : 0);
    if (unit == pageSize()) {
        void* at = ::mmap(nullptr, length, protection, flags, -1, 0);
        return at == MAP_FAILED ? nullptr : at;
    }
    void* wide = ::mmap(nullptr, length + unit, protection, flags, -1, 0);
    if (wide == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(wide);
    const std::uintptr_t aligned = (start + unit - 1) / unit * unit;
    if (aligned > start) ::munmap(wide, aligned - start);
    if (const std::size_t tail = start + unit - aligned)
        ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    return reinterpret_cast<void*>(aligned);
}

// Before the mapping is locked: locking faults every page in, as huge pages only when
// asked for beforehand.
void adviseMapping(void* at, std::size_t length) {
    ::madvise(at, length, MADV_DONTDUMP);
    if (mappingUnit(length) == kHugePage) ::madvise(at, length, MADV_HUGEPAGE);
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
    void* at = mapAligned(length, mappingUnit(length), PROT_READ | PROT_WRITE);
    if (!at) return nullptr;
    adviseMapping(at, length);
    auto* head = static_cast<BlockHead*>(at);
    head->size = length - sizeof(BlockHead);
    head->mapped = 1;
    head->locked = lockMapping(at, length) ? 1 : 0;
    return head + 1;
}

// The mapping at head resized: in place when the address space after it is free, else
// its pages moved whole (nothing copied, nothing faulted again) to fresh address space
// aligned as a new mapping of that length would be. Null when neither can be had.
void* moveMapping(void* head, std::size_t oldLength, std::size_t newLength) {
    const std::size_t unit = mappingUnit(newLength);
    void* at = reinterpret_cast<std::uintptr_t>(head) % unit == 0
                   ? ::mremap(head, oldLength, newLength, 0)
                   : MAP_FAILED;
    if (at != MAP_FAILED) return at;
    void* room = mapAligned(newLength, unit, PROT_NONE);
    if (!room) return nullptr;
    at = ::mremap(head, oldLength, newLength, MREMAP_MAYMOVE | MREMAP_FIXED, room);
    if (at != MAP_FAILED) return at;
    ::munmap(room, newLength);
    return nullptr;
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
        void* at = moveMapping(head, oldLength, newLength);
        if (!at) {
            if (wasLocked) head->locked = lockMapping(head, oldLength) ? 1 : 0;
            return nullptr;
        }
        adviseMapping(at, newLength);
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
