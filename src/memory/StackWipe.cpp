#include "memory/StackWipe.h"

#include <sodium.h>

namespace {

// Deeper than any call chain of the program reaches: the toolkit's paint and event code
// stays well within a few pages of this.
constexpr unsigned kWipedBytes = 256 * 1024;

}  // namespace

[[gnu::noinline]] void wipeUnusedStack() noexcept {
    unsigned char area[kWipedBytes];
    sodium_memzero(area, sizeof area);
    // Keeps the compiler from dropping the area as unused.
    asm volatile("" : : "r"(area) : "memory");
}
