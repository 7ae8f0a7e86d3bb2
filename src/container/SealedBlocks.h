#pragma once

#include <cstddef>
#include <cstdint>

#include "container/ContainerFormat.h"
#include "container/ContainerKey.h"
#include "container/SealedFile.h"

// The blocks of a version 3 file: each block of the image sealed on its own with
// crypto_aead_xchacha20poly1305_ietf under the cipher key, its nonce the save's random
// part and the block's index, the file's whole header as additional data. A block
// opens only in its own place of the file it was written in.
namespace sealedblocks {

// Where block index begins in the file.
inline std::uint64_t offsetOf(std::uint64_t index) {
    return container::kHeaderSize + index * container::kSealedBlockSize;
}
// The image bytes block index holds in an image of size bytes.
std::size_t plainSize(std::uint64_t size, std::uint64_t index);

// Seals plain (plainSize bytes) as block index into out (plainSize + kBlockOverhead).
void seal(const ContainerKey& key, const container::HeaderBytes& head,
          const container::Header& header, std::uint64_t index, const unsigned char* plain,
          std::size_t plainSize, unsigned char* out);
// Opens sealed (plainSize + kBlockOverhead bytes) as block index into out; false, out
// wiped, when it does not verify there.
bool open(const ContainerKey& key, const container::HeaderBytes& head,
          const container::Header& header, std::uint64_t index, const unsigned char* sealed,
          std::size_t plainSize, unsigned char* out);

// Writes the header and the blocks of an image of header.imageSize bytes to sink, sealed
// on several threads while the earlier ones are written. blocks gives the plain bytes of
// block index, in room (kBlockSize bytes) or wherever they lie; it is called from several
// threads at once, and an exception of it stops the writing.
void write(const ContainerKey& key, const container::HeaderBytes& head,
           const container::Header& header, const SealedFile::BlockSource& blocks,
           const AtomicFileWriter::Sink& sink);

// Decrypts the whole image (header.imageSize bytes, which the key check covers, so it
// is asked of target at once) on several threads; false when a block does not verify or
// the file goes on after the last. An error of source or target passes through.
bool openAll(const ContainerKey& key, const container::HeaderBytes& head,
             const container::Header& header, const SealedFile::Source& source,
             const SealedFile::Target& target);

}  // namespace sealedblocks
