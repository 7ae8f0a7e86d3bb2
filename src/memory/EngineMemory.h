#pragma once

// SQLite's memory comes from SecretMemory: the engine's page cache, statements and the
// decrypted table image it takes over are wiped when freed, and its large blocks are
// locked against swapping where the limit allows. Installed before main() in every
// program that links the table code, since the engine accepts an allocator only before
// its first use.
class EngineMemory {
  public:
    // Installs the allocator unless the engine already started; true when it is in place.
    static bool install() noexcept;
    static bool installed() noexcept;
};
