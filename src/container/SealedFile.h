#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "container/ContainerFormat.h"
#include "container/ContainerKey.h"

// The bytes of an encrypted table file, its header checked. Every refusal is one of the
// table file errors of store/DbError.h and names the file.
class SealedFile {
  public:
    // Throws EPlainTableFile, ENotATableFile, EDamagedTableFile or EUnsupportedTableFile.
    static SealedFile parse(const std::string& path, std::vector<unsigned char> bytes);

    // Seals a database image under key with a fresh nonce into out: the bytes of a whole
    // file. out's memory is reused; a buffer of the last save's size costs no allocation.
    static void seal(const ContainerKey& key, const unsigned char* image, std::size_t size,
                     std::vector<unsigned char>& out);

    const container::Header& header() const { return header_; }
    const std::vector<unsigned char>& bytes() const { return bytes_; }
    // Gives up the bytes, for the next seal to reuse.
    std::vector<unsigned char> takeBytes() && { return std::move(bytes_); }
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
