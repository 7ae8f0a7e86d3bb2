#pragma once

#include <string>
#include <string_view>

// The bytes of an exchange file, read in pieces so that a large file is never held
// whole: a file on disk, or bytes already in memory.
class ByteSource {
  public:
    // Opens the file. Throws ExchangeError "ﾌｧｲﾙ %s は開けません" when it cannot be read.
    static ByteSource ofFile(const std::string& path);
    // The bytes must outlive the source.
    static ByteSource ofBytes(std::string_view bytes);

    ~ByteSource();
    ByteSource(ByteSource&& other) noexcept;
    ByteSource& operator=(ByteSource&&) = delete;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // Up to size bytes into buffer; 0 at the end. Throws as ofFile when reading fails.
    size_t read(char* buffer, size_t size);
    // All the bytes there are, and how many have been read.
    size_t size() const;
    size_t position() const { return at_; }
    // Back to the first byte.
    void rewind();

  private:
    ByteSource(int fd, std::string path, std::string_view bytes);

    int fd_;  // -1 for bytes in memory
    std::string path_;
    std::string_view bytes_;
    size_t at_ = 0;
};
