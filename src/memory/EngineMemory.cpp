#include "memory/EngineMemory.h"

#include <sqlite3.h>

#include <atomic>
#include <climits>

#include "memory/SecretMemory.h"

namespace {

std::atomic<bool> inPlace{false};

void* engineAllocate(int size) {
    return size < 0 ? nullptr : SecretMemory::allocate(static_cast<std::size_t>(size));
}

void engineRelease(void* block) {
    SecretMemory::release(block);
}

void* engineResize(void* block, int size) {
    return size < 0 ? nullptr : SecretMemory::resize(block, static_cast<std::size_t>(size));
}

int engineSize(void* block) {
    const std::size_t size = SecretMemory::sizeOf(block);
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

int engineRoundUp(int size) {
    return (size + 7) & ~7;
}

int engineInit(void*) {
    return SQLITE_OK;
}

void engineShutdown(void*) {}

const sqlite3_mem_methods kMethods = {engineAllocate, engineRelease, engineResize,   engineSize,
                                      engineRoundUp,  engineInit,    engineShutdown, nullptr};

// Runs before main(): nothing may have started the engine yet.
[[gnu::constructor]] void installAtStart() {
    EngineMemory::install();
}

}  // namespace

bool EngineMemory::install() noexcept {
    if (inPlace) return true;
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &kMethods) == SQLITE_OK) inPlace = true;
    // Nothing reads the engine's memory counts, which it keeps under one lock for every
    // connection: without them an allocation takes no lock of the engine's.
    if (inPlace) sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return inPlace;
}

bool EngineMemory::installed() noexcept {
    return inPlace;
}
