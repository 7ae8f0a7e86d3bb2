#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "container/ContainerFormat.h"
#include "container/ContainerKey.h"
#include "container/SealedFile.h"

// The blocks of a version 3 or 4 file: each block of the image sealed on its own with
// crypto_aead_xchacha20poly1305_ietf under the cipher key, its nonce the random part of
// the save that sealed it and the block's index.
// - Version 3: the MAC follows each block; the file's whole header is every block's
//   additional data, so a block opens only in the file it was written in.
// - Version 4: the blocks lie bare; their nonces and MACs are a table after them, bound to
//   the header by a keyed hash at the end of the file; a block's additional data is its
//   index. A save may thus copy a block it did not change, unopened, into the next file,
//   while no block of another file or save can be put in its place.
namespace sealedblocks {

// Where block index begins in a file of version 3 or 4.
inline std::uint64_t offsetOf(std::uint16_t version, std::uint64_t index) {
    return container::kHeaderSize + index * (version == container::kVersion3
                                                 ? container::kSealedBlockSize
                                                 : container::kBlockSize);
}
// What a block of plainSize image bytes takes there.
inline std::size_t sealedSize(std::uint16_t version, std::size_t plainSize) {
    return plainSize + (version == container::kVersion3 ? container::kBlockOverhead : 0);
}
// Version 4: where the block table of an image of size bytes begins; the keyed hash
// follows its blockCount(size) entries.
inline std::uint64_t tableOffset(std::uint64_t size) {
    return container::kHeaderSize + size;
}
// The image bytes block index holds in an image of size bytes.
std::size_t plainSize(std::uint64_t size, std::uint64_t index);

// Seals plain (plainSize bytes) as block index into out (sealedSize bytes); version 4
// puts the block's nonce and MAC in entry (kEntrySize bytes).
void seal(const ContainerKey& key, const container::HeaderBytes& head,
          const container::Header& header, std::uint64_t index, const unsigned char* plain,
          std::size_t plainSize, unsigned char* out, unsigned char* entry);
// Opens sealed (sealedSize bytes) as block index into out, with its table entry for
// version 4; false, out wiped, when it does not verify there.
bool open(const ContainerKey& key, const container::HeaderBytes& head,
          const container::Header& header, std::uint64_t index, const unsigned char* sealed,
          std::size_t plainSize, unsigned char* out, const unsigned char* entry);

// Version 4: the block table of the file source reads, when the keyed hash at its end
// holds for it and the header, and nothing follows it.
std::optional<std::vector<unsigned char>> readTable(const ContainerKey& key,
                                                    const container::HeaderBytes& head,
                                                    const container::Header& header,
                                                    const SealedFile::Source& source);

// Writes the header and the blocks of an image of header.imageSize bytes to sink, sealed
// on several threads while the earlier ones are written, then (version 4) the block table
// and its keyed hash. blocks gives the plain bytes of block index, in room (kBlockSize
// bytes) or wherever they lie; it is called from several threads at once, and an
// exception of it stops the writing. Version 4 copies the blocks kept names unopened.
void write(const ContainerKey& key, const container::HeaderBytes& head,
           const container::Header& header, const SealedFile::BlockSource& blocks,
           const SealedFile::KeptBlocks* kept, const AtomicFileWriter::Sink& sink);

// Opens every block of the image (header.imageSize bytes, which the key check covers) on
// several threads: into image when given, else only to check them, each into room of its
// own, wiped. table is version 4's. False when a block does not verify or the file goes
// on after the last (version 3). An error of source passes through.
bool openAll(const ContainerKey& key, const container::HeaderBytes& head,
             const container::Header& header, const SealedFile::Source& source,
             const unsigned char* table, unsigned char* image);

}  // namespace sealedblocks
