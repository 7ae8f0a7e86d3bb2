#include "container/SealedFileReader.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "container/SealStream.h"
#include "container/SealedFile.h"
#include "store/DbError.h"

using namespace container;

SealedFileReader::SealedFileReader(std::string path, const FileHandle& file)
    : path_(std::move(path)), file_(file) {
    const std::uint64_t size = file_.size(path_);
    const std::size_t got = file_.readAt(path_, 0, head_.data(), head_.size());
    // A file that shrank under us is judged by what could be read.
    header_ = SealedFile::check(path_, head_.data(), got < head_.size() ? got : size);
    imageSize_ = static_cast<std::size_t>(size - kHeaderSize - kTagSize);
}

ContainerKey SealedFileReader::deriveKey(std::string_view password) const {
    ContainerKey key = ContainerKey::derive(password, header_.params, header_.salt);
    if (!fits(key)) throw EWrongPassword(path_);
    return key;
}

bool SealedFileReader::fits(const ContainerKey& key) const {
    return sodium_memcmp(key.check(head_.data()).data(), header_.keyCheck.data(), kCheckSize) == 0;
}

void SealedFileReader::open(const ContainerKey& key, unsigned char* out) const {
    SealStream stream(key.cipherKey(), header_.nonce, head_.data(), head_.size());
    std::vector<unsigned char> piece(std::min(imageSize_, SealedFile::kPieceSize));
    try {
        for (std::size_t at = 0; at < imageSize_; at += piece.size()) {
            const std::size_t n = std::min(piece.size(), imageSize_ - at);
            if (file_.readAt(path_, kHeaderSize + at, piece.data(), n) != n)
                throw EDamagedTableFile(path_);
            stream.decrypt(piece.data(), out + at, n);
        }
        Tag tag{};
        if (file_.readAt(path_, kHeaderSize + imageSize_, tag.data(), tag.size()) != tag.size() ||
            !stream.verify(tag.data()))
            throw EDamagedTableFile(path_);
    } catch (...) {
        // Nothing unverified is left behind.
        sodium_memzero(out, imageSize_);
        throw;
    }
}
