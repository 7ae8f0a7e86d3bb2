#include "store/ImageBuffer.h"

#include <sodium.h>

#include <algorithm>
#include <utility>

#include "container/ContainerFormat.h"
#include "container/TableFileError.h"

namespace {
// A small table fits at once; a large one doubles a few times.
constexpr std::uint64_t kFirstCapacity = 4 * container::kChunkSize;
}  // namespace

ImageBuffer::ImageBuffer(std::string path, std::uint64_t limit)
    : path_(std::move(path)), limit_(limit) {
    const std::uint64_t first = std::min(limit, kFirstCapacity);
    // An empty image still needs a block of its own for the engine to take over.
    bytes_ = static_cast<unsigned char*>(sqlite3_malloc64(std::max<std::uint64_t>(first, 1)));
    if (!bytes_) throw TableFileUnreadable(path_, "メモリが足りません");
    capacity_ = first;
}

ImageBuffer::~ImageBuffer() {
    if (!bytes_) return;
    sodium_memzero(bytes_, static_cast<std::size_t>(given_));
    sqlite3_free(bytes_);
}

unsigned char* ImageBuffer::room(std::uint64_t offset, std::size_t size) {
    const std::uint64_t end = offset + size;
    // Beyond what the file's length allows: the file does not hold this image.
    if (end > limit_) throw DamagedTableFile(path_);
    if (end > capacity_) {
        const std::uint64_t grown = std::min(limit_, std::max(end, 2 * capacity_));
        // The engine's allocator moves the block if it must; it, not this class, decides
        // what happens to the old one.
        auto* moved = static_cast<unsigned char*>(sqlite3_realloc64(bytes_, grown));
        if (!moved) throw TableFileUnreadable(path_, "メモリが足りません");
        bytes_ = moved;
        capacity_ = grown;
    }
    given_ = std::max(given_, end);
    return bytes_ + offset;
}

unsigned char* ImageBuffer::release() {
    given_ = 0;
    return std::exchange(bytes_, nullptr);
}
