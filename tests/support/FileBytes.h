#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A table file's bytes, read whole and written back whole, for tests that take it apart.
using FileBytes = std::vector<unsigned char>;

inline FileBytes bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return FileBytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string& path, const FileBytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}
