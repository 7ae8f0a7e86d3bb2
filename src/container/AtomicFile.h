#pragma once

#include <string>
#include <vector>

// Whole-file reads and all-or-nothing replacement of a file.
namespace atomicfile {

// The file's bytes. Throws ETableFileMissing when it does not exist and
// ETableFileUnreadable for any other failure.
std::vector<unsigned char> read(const std::string& path);
// At most limit bytes from the start; empty when the file does not exist.
std::vector<unsigned char> readStart(const std::string& path, std::size_t limit);

// Writes bytes to a new file beside path, flushes it to the disk, renames it over path and
// flushes the folder. A replaced file keeps its mode; a new one gets 0600. On failure the
// file at path is as before and ETableFileSaveFailed names path and the reason.
void replace(const std::string& path, const unsigned char* bytes, std::size_t size);

// Name of the new file that replace writes beside path.
std::string scratchPath(const std::string& path);

}  // namespace atomicfile
