/*
 * Reads the header through the caller's handle at construction, has SealedFile check it and fixes
 * the image size; deriving a key, testing one and decrypting all work from that stored header. The
 * handle is held by reference, so it must outlive the reader.
 */
#include "container/SealedFileReader.h"

#include "container/SealedFile.h"

using namespace container;

SealedFileReader::SealedFileReader(std::string path, const FileHandle& file)
    : path_(std::move(path)), file_(file) {
    const std::uint64_t size = file_.size(path_);
    const std::size_t got = file_.readAt(path_, 0, head_.data(), head_.size());
    // A file that shrank under us is judged by what could be read.
    header_ = SealedFile::check(path_, head_.data(), got < head_.size() ? got : size);
    imageSize_ = static_cast<std::size_t>(*container::imageSize(header_, size));
}

ContainerKey SealedFileReader::deriveKey(std::string_view password) const {
    return SealedFile::deriveKey(path_, head_.data(), header_, password);
}

bool SealedFileReader::fits(const ContainerKey& key) const {
    return SealedFile::fits(key, head_.data(), header_);
}

void SealedFileReader::open(const ContainerKey& key, const SealedFile::Target& target) const {
    SealedFile::openImage(
        path_, key, head_, header_, imageSize_,
        [this](std::uint64_t offset, unsigned char* to, std::size_t size) {
            // Offsets asked for here count from the start of the file, header included.
            return file_.readAt(path_, offset, to, size);
        },
        target);
}
