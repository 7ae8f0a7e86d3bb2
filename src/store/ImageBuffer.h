#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Engine memory (sqlite3_malloc) for a table image being decrypted: it starts at a few
// chunks and doubles as the reader asks for room, never beyond the size the file's length
// gives. That length is not authenticated, so it only caps the buffer: a file swollen
// with garbage costs no more memory than the chunks that verified. Until released, the
// buffer is wiped as far as room was given, then freed.
class ImageBuffer {
  public:
    // path names the file in errors; limit is the largest the image can be.
    ImageBuffer(std::string path, std::uint64_t limit);
    ~ImageBuffer();
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    // Room for size bytes at offset, within the limit; the bytes before it are kept (the
    // engine's realloc may move them). Throws TableFileUnreadable when memory runs out.
    unsigned char* room(std::uint64_t offset, std::size_t size);
    // The buffer, for the engine to take over; this object no longer owns it.
    unsigned char* release();

    std::uint64_t capacity() const { return capacity_; }

  private:
    std::string path_;
    std::uint64_t limit_;
    unsigned char* bytes_ = nullptr;
    std::uint64_t capacity_ = 0;
    // The end of the furthest room given: what may have been written.
    std::uint64_t given_ = 0;
};
