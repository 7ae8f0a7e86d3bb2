#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "container/AtomicFile.h"
#include "container/ContainerFormat.h"
#include "container/ContainerKey.h"

// The bytes of an encrypted table file, its header checked. Every refusal is one of the
// table file errors of store/DbError.h and names the file.
class SealedFile {
  public:
    // Throws EPlainTableFile, ENotATableFile, EDamagedTableFile or EUnsupportedTableFile.
    static SealedFile parse(const std::string& path, std::vector<unsigned char> bytes);
    // The checks of parse on a file's first bytes: start holds min(fileSize, kHeaderSize).
    static container::Header check(const std::string& path, const unsigned char* start,
                                   std::uint64_t fileSize);

    // Seals a database image under key with a fresh nonce into out: the bytes of a whole
    // file, sealed by libsodium in one call.
    static void seal(const ContainerKey& key, const unsigned char* image, std::size_t size,
                     std::vector<unsigned char>& out);
    // The same bytes as seal, handed to sink a piece at a time: only a piece of the sealed
    // file is ever in memory.
    static void write(const ContainerKey& key, const unsigned char* image, std::size_t size,
                      const atomicfile::Sink& sink);
    // Bytes of the image sealed or opened at a time by write and SealedFileReader.
    static constexpr std::size_t kPieceSize = 256 * 1024;

    const container::Header& header() const { return header_; }
    const std::vector<unsigned char>& bytes() const { return bytes_; }
    std::size_t imageSize() const;

    // Derives the file's key; throws EWrongPassword when the password does not fit.
    ContainerKey deriveKey(std::string_view password) const;
    bool fits(const ContainerKey& key) const;
    // Decrypts the image into out (imageSize() bytes); throws EDamagedTableFile.
    void open(const ContainerKey& key, unsigned char* out) const;

  private:
    SealedFile(std::string path, std::vector<unsigned char> bytes, const container::Header& header);

    std::string path_;
    std::vector<unsigned char> bytes_;
    container::Header header_;
};
