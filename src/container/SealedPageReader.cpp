/*
 * Decrypts any byte range of the image by mapping it to whole blocks, reading their sealed bytes
 * in one go and opening them one after another into the caller's buffer. The constructor settles
 * the header, the key and, for version 4, the block table, in that order, since the table is read
 * with the key and header already checked. After that the methods are const and share only this
 * fixed state. Plaintext lands either directly in the caller's room or in a scratch block that
 * wipes itself.
 */
#include "container/SealedPageReader.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "container/SealedBlocks.h"
#include "container/SealedFile.h"
#include "container/TableFileError.h"

using namespace container;

namespace {

// A block opened elsewhere than straight into the caller's room: wiped however it ends.
struct BlockRoom {
    unsigned char bytes[kBlockSize];
    ~BlockRoom() { sodium_memzero(bytes, sizeof bytes); }
};

}  // namespace

SealedPageReader::SealedPageReader(std::string path, FileHandle file, ContainerKey key)
    : path_(std::move(path)), file_(std::move(file)), key_(std::move(key)) {
    const std::uint64_t size = file_.size(path_);
    const std::size_t got = file_.readAt(path_, 0, head_.data(), head_.size());
    // The real file size is passed on only when the whole header was read; after a short read the
    // count of bytes obtained stands in for it.
    header_ = SealedFile::check(path_, head_.data(), got < head_.size() ? got : size);
    if (!randomAccess(header_)) throw UnsupportedTableFile(path_);
    if (!SealedFile::fits(key_, head_.data(), header_)) throw WrongPassword(path_);
    imageSize_ = header_.imageSize;
    if (header_.version == kVersion4) {
        auto table = sealedblocks::readTable(key_, head_, header_, source());
        if (!table) throw DamagedTableFile(path_);
        table_ = std::move(*table);
    }
}

bool SealedPageReader::randomAccess(const Header& header) {
    return inBlocks(header.version);
}

// The function returned captures this, so it may be used only while this reader lives and stays
// where it is.
SealedFile::Source SealedPageReader::source() const {
    return [this](std::uint64_t offset, unsigned char* out, std::size_t size) {
        return file_.readAt(path_, offset, out, size);
    };
}

const unsigned char* SealedPageReader::entry(std::uint64_t index) const {
    // Without a block table, as in version 3, there is no entry to point to and the openers get
    // nullptr.
    return table_.empty() ? nullptr : table_.data() + index * kEntrySize;
}

void SealedPageReader::checkAll() const {
    if (!sealedblocks::openAll(key_, head_, header_, source(), entry(0), nullptr))
        throw DamagedTableFile(path_);
}

void SealedPageReader::copySealed(std::uint64_t first, std::uint64_t count, unsigned char* out,
                                  std::size_t size, unsigned char* entries) const {
    if (file_.readAt(path_, sealedblocks::offsetOf(kVersion4, first), out, size) != size)
        throw DamagedTableFile(path_);
    // The entries come from the table held in memory, not from the file. first and count must lie
    // within that table, and entries needs room for count * kEntrySize bytes.
    std::memcpy(entries, entry(first), static_cast<std::size_t>(count * kEntrySize));
}

void SealedPageReader::read(std::uint64_t offset, unsigned char* out, std::size_t size) const {
    // Must come first: with offset 0 and size 0, offset + size - 1 below would wrap round.
    if (size == 0) return;
    // Subtracting after the first test cannot underflow, whereas offset + size could overflow and
    // let a bad range pass.
    if (offset > imageSize_ || size > imageSize_ - offset) throw DamagedTableFile(path_);
    const std::uint64_t first = offset / kBlockSize;
    const std::uint64_t last = (offset + size - 1) / kBlockSize;
    const std::size_t lastPlain = sealedblocks::plainSize(imageSize_, last);
    const std::uint16_t version = header_.version;
    // Blocks before the last are full, so the distance between offsets covers them; the last may
    // be shorter and adds its own sealed size.
    const std::size_t span = static_cast<std::size_t>(sealedblocks::offsetOf(version, last) -
                                                      sealedblocks::offsetOf(version, first)) +
                             sealedblocks::sealedSize(version, lastPlain);
    // Read over at once: no zeros written first (sealed bytes, nothing to wipe). The
    // engine asks for a page at a time: that fits on the stack, kept off the heap, whose
    // free wipes what it hands back.
    unsigned char onStack[2 * kBlockSize];
    std::unique_ptr<unsigned char[]> onHeap;
    if (span > sizeof onStack) onHeap.reset(new unsigned char[span]);
    unsigned char* const sealed = onHeap ? onHeap.get() : onStack;
    // Wipes the whole of out, since earlier blocks may already have been decrypted into it when a
    // later one fails.
    const auto refuse = [&] {
        sodium_memzero(out, size);
        throw DamagedTableFile(path_);
    };
    try {
        if (file_.readAt(path_, sealedblocks::offsetOf(version, first), sealed, span) != span)
            refuse();
    } catch (const DamagedTableFile&) {
        // Thrown by refuse, which has wiped out already.
        throw;
    } catch (...) {
        sodium_memzero(out, size);
        throw;
    }
    std::size_t written = 0;
    for (std::uint64_t i = first; i <= last; ++i) {
        const std::size_t plain = sealedblocks::plainSize(imageSize_, i);
        const unsigned char* block =
            sealed + (i - first) * sealedblocks::sealedSize(version, kBlockSize);
        const std::uint64_t blockStart = i * kBlockSize;
        // Only the first block can start part-way. If blocks held 100 bytes, offset 250 and size
        // 100 would span blocks 2 and 3: block 2 gives 50 bytes from position 50, block 3 its
        // first 50.
        const std::size_t from = i == first ? static_cast<std::size_t>(offset - blockStart) : 0;
        const std::size_t take = std::min<std::size_t>(plain - from, size - written);
        if (from == 0 && take == plain) {
            // The whole block is wanted: opened straight into place.
            if (!sealedblocks::open(key_, head_, header_, i, block, plain, out + written, entry(i)))
                refuse();
        } else {
            BlockRoom room;
            if (!sealedblocks::open(key_, head_, header_, i, block, plain, room.bytes, entry(i)))
                refuse();
            std::memcpy(out + written, room.bytes + from, take);
        }
        written += take;
    }
}
