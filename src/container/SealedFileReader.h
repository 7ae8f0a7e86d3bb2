#pragma once

#include <string>
#include <string_view>

#include "container/ContainerFormat.h"
#include "container/ContainerKey.h"
#include "container/FileHandle.h"
#include "container/SealedFile.h"

// An encrypted table file read through an open descriptor: a version 2 image is decrypted
// a chunk at a time straight into its place, with no whole copy of the sealed file in
// memory (version 1 is read whole, once, before the next save writes version 2).
// Checks and refusals are those of SealedFile::parse.
class SealedFileReader {
  public:
    // Reads and checks the header. path names the file in errors.
    SealedFileReader(std::string path, const FileHandle& file);

    std::size_t imageSize() const { return imageSize_; }
    // Derives the file's key; throws WrongPassword when the password does not fit.
    ContainerKey deriveKey(std::string_view password) const;
    bool fits(const ContainerKey& key) const;
    // Decrypts the image into the room target gives, as SealedFile::openImage: version 2
    // a chunk at a time, so that the file's size bounds the room asked but never sets it.
    // When anything fails to verify DamagedTableFile is thrown, a read error throws
    // TableFileUnreadable; the owner of target wipes what it gave.
    void open(const ContainerKey& key, const SealedFile::Target& target) const;

  private:
    std::string path_;
    const FileHandle& file_;
    container::HeaderBytes head_{};
    container::Header header_;
    std::size_t imageSize_ = 0;
};
