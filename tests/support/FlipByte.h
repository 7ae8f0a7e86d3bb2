#pragma once

#include <cstdint>
#include <fstream>
#include <string>

// Damages the file at path in place, as a failing disk or another program would: one bit of
// the byte at offset at changes, so it never keeps the value it had.
inline void flipByte(const std::string& path, std::uint64_t at) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(at));
    char c = 0;
    f.read(&c, 1);
    f.seekp(static_cast<std::streamoff>(at));
    c = static_cast<char>(c ^ 0x10);
    f.write(&c, 1);
}
