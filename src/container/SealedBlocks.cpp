#include "container/SealedBlocks.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "container/ChunkPipeline.h"
#include "container/SealedPageReader.h"

using namespace container;

namespace sealedblocks {
namespace {

// Blocks sealed or opened as one piece of work: about 256 KiB, few calls to the writer
// and to the file.
constexpr std::uint64_t kBlocksPerPiece = 64;
constexpr std::size_t kPiecesSealedAhead = 4;

// Version 4: a block's additional data is its index, so that it opens only in its place.
std::array<unsigned char, 8> indexBytes(std::uint64_t index) {
    std::array<unsigned char, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(index >> (8 * i));
    return bytes;
}

// The blocks [first, end) of a piece whose bytes lie together in the file.
struct Piece {
    std::uint64_t first;
    std::uint64_t end;
};

Piece pieceOf(std::uint64_t piece, std::uint64_t count) {
    const std::uint64_t first = piece * kBlocksPerPiece;
    return {first, std::min(count, first + kBlocksPerPiece)};
}

std::uint64_t pieceCount(std::uint64_t blocks) {
    return (blocks + kBlocksPerPiece - 1) / kBlocksPerPiece;
}

}  // namespace

std::size_t plainSize(std::uint64_t size, std::uint64_t index) {
    const std::uint64_t at = index * kBlockSize;
    return static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size - at));
}

void seal(const ContainerKey& key, const HeaderBytes& head, const Header& header,
          std::uint64_t index, const unsigned char* plain, std::size_t plainSize,
          unsigned char* out, unsigned char* entry) {
    const Nonce nonce = blockNonce(header, index);
    if (header.version == kVersion3) {
        crypto_aead_xchacha20poly1305_ietf_encrypt(out, nullptr, plain, plainSize, head.data(),
                                                   head.size(), nullptr, nonce.data(),
                                                   key.cipherKey());
        return;
    }
    const auto ad = indexBytes(index);
    std::memcpy(entry, nonce.data(), kNonceSize);
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(out, entry + kNonceSize, nullptr, plain,
                                                        plainSize, ad.data(), ad.size(), nullptr,
                                                        nonce.data(), key.cipherKey());
}

bool open(const ContainerKey& key, const HeaderBytes& head, const Header& header,
          std::uint64_t index, const unsigned char* sealed, std::size_t plainSize,
          unsigned char* out, const unsigned char* entry) {
    int result = -1;
    if (header.version == kVersion3) {
        const Nonce nonce = blockNonce(header, index);
        result = crypto_aead_xchacha20poly1305_ietf_decrypt(
            out, nullptr, nullptr, sealed, plainSize + kBlockOverhead, head.data(), head.size(),
            nonce.data(), key.cipherKey());
    } else {
        const auto ad = indexBytes(index);
        result = crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
            out, nullptr, sealed, plainSize, entry + kNonceSize, ad.data(), ad.size(), entry,
            key.cipherKey());
    }
    if (result == 0) return true;
    sodium_memzero(out, plainSize);
    return false;
}

std::optional<std::vector<unsigned char>> readTable(const ContainerKey& key,
                                                    const HeaderBytes& head, const Header& header,
                                                    const SealedFile::Source& source) {
    const std::uint64_t entries = blockCount(header.imageSize);
    std::vector<unsigned char> table(static_cast<std::size_t>(entries * kEntrySize) +
                                     kSealDigestSize);
    const std::uint64_t at = tableOffset(header.imageSize);
    if (source(at, table.data(), table.size()) != table.size()) return std::nullopt;
    unsigned char extra = 0;
    if (source(at + table.size(), &extra, 1) != 0) return std::nullopt;
    const std::size_t length = table.size() - kSealDigestSize;
    const SealDigest digest = key.sealDigest(head.data(), table.data(), length);
    if (sodium_memcmp(digest.data(), table.data() + length, kSealDigestSize) != 0)
        return std::nullopt;
    table.resize(length);
    return table;
}

void write(const ContainerKey& key, const HeaderBytes& head, const Header& header,
           const SealedFile::BlockSource& blocks, const SealedFile::KeptBlocks* kept,
           const AtomicFileWriter::Sink& sink) {
    sink(head.data(), head.size());
    const std::uint16_t version = header.version;
    const std::uint64_t size = header.imageSize;
    const std::uint64_t count = blockCount(size);
    // Version 4's table, filled as the blocks are sealed or copied: nonces and MACs only.
    std::vector<unsigned char> table(
        version == kVersion4 ? static_cast<std::size_t>(count * kEntrySize) : 0);
    const auto sealPiece = [&](std::uint64_t index, unsigned char* out) {
        const Piece piece = pieceOf(index, count);
        std::size_t length = 0;
        struct Room {
            unsigned char bytes[kBlockSize];
            ~Room() { sodium_memzero(bytes, sizeof bytes); }
        } room;
        for (std::uint64_t i = piece.first; i < piece.end;) {
            if (kept && kept->unchanged(i)) {
                // A run of unchanged blocks is copied from the file last saved in one read.
                std::uint64_t run = i + 1;
                while (run < piece.end && kept->unchanged(run)) ++run;
                const std::size_t bytes =
                    static_cast<std::size_t>((run - 1 - i) * kBlockSize) + plainSize(size, run - 1);
                kept->file->copySealed(i, run - i, out + length, bytes,
                                       table.data() + i * kEntrySize);
                length += bytes;
                i = run;
                continue;
            }
            const std::size_t plain = plainSize(size, i);
            seal(key, head, header, i, blocks(i, room.bytes), plain, out + length,
                 version == kVersion4 ? table.data() + i * kEntrySize : nullptr);
            length += sealedSize(version, plain);
            ++i;
        }
        return length;
    };
    if (count > 0) {
        // Blocks depend on nothing but the image: as many sealers as there are processors.
        const std::size_t pieceSize = kBlocksPerPiece * sealedSize(version, kBlockSize);
        ChunkPipeline(pieceSize, kPiecesSealedAhead, ChunkPipeline::workers())
            .run(pieceCount(count), sealPiece, sink);
    }
    if (version != kVersion4) return;
    sink(table.data(), table.size());
    const SealDigest digest = key.sealDigest(head.data(), table.data(), table.size());
    sink(digest.data(), digest.size());
}

bool openAll(const ContainerKey& key, const HeaderBytes& head, const Header& header,
             const SealedFile::Source& source, const unsigned char* table, unsigned char* image) {
    const std::uint16_t version = header.version;
    const std::uint64_t size = header.imageSize;
    const std::uint64_t blocks = blockCount(size);
    const std::uint64_t pieces = pieceCount(blocks);
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::exception_ptr error;
    const auto work = [&] {
        struct Scratch {
            std::vector<unsigned char> bytes;
            ~Scratch() {
                if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
            }
        } scratch;
        try {
            std::vector<unsigned char> sealed(kBlocksPerPiece * sealedSize(version, kBlockSize));
            if (!image) scratch.bytes.resize(kBlocksPerPiece * kBlockSize);
            for (std::uint64_t index = next++; index < pieces && !failed; index = next++) {
                const Piece piece = pieceOf(index, blocks);
                const std::size_t want = static_cast<std::size_t>(offsetOf(version, piece.end - 1) -
                                                                  offsetOf(version, piece.first)) +
                                         sealedSize(version, plainSize(size, piece.end - 1));
                if (source(offsetOf(version, piece.first), sealed.data(), want) != want) {
                    failed = true;
                    break;
                }
                std::size_t at = 0;
                for (std::uint64_t i = piece.first; i < piece.end && !failed; ++i) {
                    const std::size_t plain = plainSize(size, i);
                    unsigned char* out =
                        image ? image + i * kBlockSize
                              : scratch.bytes.data() + (i - piece.first) * kBlockSize;
                    if (!open(key, head, header, i, sealed.data() + at, plain, out,
                              table ? table + i * kEntrySize : nullptr))
                        failed = true;
                    at += sealedSize(version, plain);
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
    if (version == kVersion4) return true;
    // Nothing may follow the last block, not even bytes added after the size was taken.
    unsigned char extra = 0;
    return source(kHeaderSize + size + blocks * kBlockOverhead, &extra, 1) == 0;
}

}  // namespace sealedblocks
