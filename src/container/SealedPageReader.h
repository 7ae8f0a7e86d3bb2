#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "container/ContainerFormat.h"
#include "container/ContainerKey.h"
#include "container/FileHandle.h"
#include "container/SealedFile.h"

// Any stretch of the image of a version 3 or 4 table file, decrypted on demand: only the
// blocks it spans are read and opened, so a lookup in a large table touches a few pages
// of the file rather than all of it. Every block is verified as it is read; version 4's
// block table (nonces and MACs, about 1% of the image) is read and checked at once and
// held. The file is the one open in the handle, whatever the path leads to by now.
class SealedPageReader {
  public:
    // Reads and checks the header of the file open in file (SealedFile::check) and that the
    // key fits it. Throws as SealedFileReader; WrongPassword when the key does not fit;
    // UnsupportedTableFile when the file's version cannot be read in part (versions 3 and 4
    // can: see randomAccess); DamagedTableFile when version 4's block table does not hold.
    SealedPageReader(std::string path, FileHandle file, ContainerKey key);

    // Whether a file of this header can be read in part.
    static bool randomAccess(const container::Header& header);

    const std::string& path() const { return path_; }
    std::uint64_t imageSize() const { return imageSize_; }
    std::uint16_t version() const { return header_.version; }
    const FileHandle& file() const { return file_; }
    const ContainerKey& key() const { return key_; }

    // Decrypts image bytes [offset, offset + size) into out; the range must lie within
    // the image. Throws DamagedTableFile when a block does not verify and
    // TableFileUnreadable when the file cannot be read; out is then wiped. Safe to call
    // from several threads at once.
    void read(std::uint64_t offset, unsigned char* out, std::size_t size) const;

    // Opens every block to check it, on several threads, nothing kept. Throws
    // DamagedTableFile when one does not verify, TableFileUnreadable as read.
    void checkAll() const;

    // Version 4: copies count blocks from first as they lie in the file (size bytes) into
    // out, and their table entries into entries, unopened: a save keeps them so. Throws
    // DamagedTableFile when the file ends early, TableFileUnreadable as read.
    void copySealed(std::uint64_t first, std::uint64_t count, unsigned char* out, std::size_t size,
                    unsigned char* entries) const;

  private:
    SealedFile::Source source() const;
    const unsigned char* entry(std::uint64_t index) const;

    std::string path_;
    FileHandle file_;
    ContainerKey key_;
    container::HeaderBytes head_{};
    container::Header header_;
    std::uint64_t imageSize_ = 0;
    // Version 4's block table.
    std::vector<unsigned char> table_;
};
