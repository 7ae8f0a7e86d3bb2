#pragma once

#include <functional>
#include <string>
#include <vector>

#include "container/FileHandle.h"

// Whole-file reads and all-or-nothing replacement of a file.
namespace atomicfile {

// The file's bytes. Throws TableFileMissing when it does not exist and
// TableFileUnreadable for any other failure.
std::vector<unsigned char> read(const std::string& path);
// At most limit bytes from the start; empty when the file does not exist.
std::vector<unsigned char> readStart(const std::string& path, std::size_t limit);

// Hands the bytes of a file out in pieces.
using Sink = std::function<void(const unsigned char* bytes, std::size_t size)>;

// Writes what produce hands to its sink to a new file beside path, flushes it to the disk,
// renames it over path and flushes the folder. A replaced file keeps its mode; a new one
// gets 0600. Returns the new file, still open. On failure (produce may throw too) the file
// at path is as before, the new file is gone and TableFileSaveFailed names path and the
// reason, or produce's own error is rethrown.
FileHandle replace(const std::string& path, const std::function<void(const Sink&)>& produce);
void replace(const std::string& path, const unsigned char* bytes, std::size_t size);

// Name of the new file that replace writes beside path.
std::string scratchPath(const std::string& path);

}  // namespace atomicfile
