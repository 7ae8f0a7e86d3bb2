#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "container/ContainerFormat.h"
#include "container/ContainerKey.h"
#include "container/FileHandle.h"

// Any stretch of the image of a version 3 table file, decrypted on demand: only the
// blocks it spans are read and opened, so a lookup in a large table touches a few pages
// of the file rather than all of it. Every block is verified as it is read. The file is
// the one open in the handle, whatever the path leads to by now.
class SealedPageReader {
  public:
    // Reads and checks the header of the file open in file (SealedFile::check) and that the
    // key fits it. Throws as SealedFileReader; WrongPassword when the key does not fit;
    // UnsupportedTableFile when the file's version cannot be read in part (only version 3
    // can: see randomAccess).
    SealedPageReader(std::string path, FileHandle file, ContainerKey key);

    // Whether a file of this header can be read in part.
    static bool randomAccess(const container::Header& header);

    const std::string& path() const { return path_; }
    std::uint64_t imageSize() const { return imageSize_; }
    const FileHandle& file() const { return file_; }
    const ContainerKey& key() const { return key_; }

    // Decrypts image bytes [offset, offset + size) into out; the range must lie within
    // the image. Throws DamagedTableFile when a block does not verify and
    // TableFileUnreadable when the file cannot be read; out is then wiped. Safe to call
    // from several threads at once.
    void read(std::uint64_t offset, unsigned char* out, std::size_t size) const;

  private:
    std::string path_;
    FileHandle file_;
    ContainerKey key_;
    container::HeaderBytes head_{};
    container::Header header_;
    std::uint64_t imageSize_ = 0;
};
