#pragma once

// Overwrites the unused stack below the caller, where earlier, deeper calls may have left
// copies of a password or an account in their local variables.
void wipeUnusedStack() noexcept;
