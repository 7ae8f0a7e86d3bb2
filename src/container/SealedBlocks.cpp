#include "container/SealedBlocks.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "container/ChunkPipeline.h"

using namespace container;

namespace sealedblocks {
namespace {

// Blocks sealed or opened as one piece of work: about 256 KiB, few calls to the writer
// and to the file.
constexpr std::uint64_t kBlocksPerPiece = 64;
constexpr std::size_t kPiecesSealedAhead = 4;

}  // namespace

std::size_t plainSize(std::uint64_t size, std::uint64_t index) {
    const std::uint64_t at = index * kBlockSize;
    return static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size - at));
}

void seal(const ContainerKey& key, const HeaderBytes& head, const Header& header,
          std::uint64_t index, const unsigned char* plain, std::size_t plainSize,
          unsigned char* out) {
    const Nonce nonce = blockNonce(header, index);
    crypto_aead_xchacha20poly1305_ietf_encrypt(out, nullptr, plain, plainSize, head.data(),
                                               head.size(), nullptr, nonce.data(), key.cipherKey());
}

bool open(const ContainerKey& key, const HeaderBytes& head, const Header& header,
          std::uint64_t index, const unsigned char* sealed, std::size_t plainSize,
          unsigned char* out) {
    const Nonce nonce = blockNonce(header, index);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(out, nullptr, nullptr, sealed,
                                                   plainSize + kBlockOverhead, head.data(),
                                                   head.size(), nonce.data(), key.cipherKey()) == 0)
        return true;
    sodium_memzero(out, plainSize);
    return false;
}

void write(const ContainerKey& key, const HeaderBytes& head, const Header& header,
           const SealedFile::BlockSource& blocks, const AtomicFileWriter::Sink& sink) {
    sink(head.data(), head.size());
    const std::uint64_t size = header.imageSize;
    const std::uint64_t count = blockCount(size);
    if (count == 0) return;
    const std::uint64_t pieces = (count + kBlocksPerPiece - 1) / kBlocksPerPiece;
    const auto sealPiece = [&](std::uint64_t piece, unsigned char* out) {
        const std::uint64_t first = piece * kBlocksPerPiece;
        const std::uint64_t end = std::min(count, first + kBlocksPerPiece);
        std::size_t length = 0;
        struct Room {
            unsigned char bytes[kBlockSize];
            ~Room() { sodium_memzero(bytes, sizeof bytes); }
        } room;
        for (std::uint64_t i = first; i < end; ++i) {
            const std::size_t plain = plainSize(size, i);
            seal(key, head, header, i, blocks(i, room.bytes), plain, out + length);
            length += plain + kBlockOverhead;
        }
        return length;
    };
    // Blocks depend on nothing but the image: as many sealers as there are processors.
    ChunkPipeline(kBlocksPerPiece * kSealedBlockSize, kPiecesSealedAhead, ChunkPipeline::workers())
        .run(pieces, sealPiece, sink);
}

bool openAll(const ContainerKey& key, const HeaderBytes& head, const Header& header,
             const SealedFile::Source& source, const SealedFile::Target& target) {
    const std::uint64_t size = header.imageSize;
    const std::uint64_t blocks = blockCount(size);
    const std::uint64_t pieces = (blocks + kBlocksPerPiece - 1) / kBlocksPerPiece;
    unsigned char* const image = target(0, static_cast<std::size_t>(size));
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::exception_ptr error;
    const auto work = [&] {
        try {
            std::vector<unsigned char> sealed(kBlocksPerPiece * kSealedBlockSize);
            for (std::uint64_t piece = next++; piece < pieces && !failed; piece = next++) {
                const std::uint64_t first = piece * kBlocksPerPiece;
                const std::uint64_t end = std::min(blocks, first + kBlocksPerPiece);
                const std::size_t want =
                    static_cast<std::size_t>(offsetOf(end - 1) - offsetOf(first)) +
                    plainSize(size, end - 1) + kBlockOverhead;
                if (source(offsetOf(first), sealed.data(), want) != want) {
                    failed = true;
                    break;
                }
                std::size_t at = 0;
                for (std::uint64_t i = first; i < end && !failed; ++i) {
                    const std::size_t plain = plainSize(size, i);
                    if (!open(key, head, header, i, sealed.data() + at, plain,
                              image + i * kBlockSize))
                        failed = true;
                    at += plain + kBlockOverhead;
                }
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!error) error = std::current_exception();
            failed = true;
        }
    };
    const std::uint64_t working = std::min<std::uint64_t>(ChunkPipeline::workers(), pieces);
    std::vector<std::thread> threads;
    try {
        for (std::uint64_t i = 1; i < working; ++i) threads.emplace_back(work);
    } catch (...) {
        // No thread to spare: this thread does the rest alone.
    }
    work();
    for (std::thread& thread : threads) thread.join();
    if (error) std::rethrow_exception(error);
    if (failed) return false;
    // Nothing may follow the last block, not even bytes added after the size was taken.
    unsigned char extra = 0;
    return source(kHeaderSize + size + blocks * kBlockOverhead, &extra, 1) == 0;
}

}  // namespace sealedblocks
