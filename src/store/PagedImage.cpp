/*
 * Lays changed blocks over a sealed base file and presents both as one image. A lookup tries the
 * changed blocks first, then the kept copy of block 0, then the base below fromBase_, and gives
 * zeros above that. Writes and cuts inside a block go through changed(), which copies the block
 * into memory before it is altered. fromBase_ never exceeds size_ and rises only in rebase, so
 * bytes once cut off cannot come back.
 */
#include "store/PagedImage.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "container/ContainerFormat.h"
#include "container/SealedPageReader.h"

using container::kBlockSize;

struct PagedImage::Block {
    // Zeroed at the start, so a block the base fills only in part reads as zeros beyond.
    unsigned char bytes[kBlockSize] = {};
    ~Block() { sodium_memzero(bytes, sizeof bytes); }
};

PagedImage::PagedImage(std::shared_ptr<const SealedPageReader> base) {
    rebase(std::move(base));
}

PagedImage::~PagedImage() {
    forgetChanges();
}

void PagedImage::forgetChanges() noexcept {
    changed_.clear();
    first_.reset();
}

void PagedImage::rebase(std::shared_ptr<const SealedPageReader> base) noexcept {
    // The kept block 0 belongs to the old base and must go with the changes.
    forgetChanges();
    base_ = std::move(base);
    size_ = base_ ? base_->imageSize() : 0;
    fromBase_ = size_;
}

void PagedImage::read(std::uint64_t offset, unsigned char* out, std::size_t size) const {
    std::size_t done = 0;
    try {
        while (done < size) {
            const std::uint64_t at = offset + done;
            const std::uint64_t index = at / kBlockSize;
            const auto from = static_cast<std::size_t>(at % kBlockSize);
            // Were kBlockSize 100, reading 130 bytes at 90 from changed blocks would take 10, 100
            // and 20.
            std::size_t take = std::min(size - done, kBlockSize - from);
            if (const auto it = changed_.find(index); it != changed_.end()) {
                std::memcpy(out + done, it->second->bytes + from, take);
            } else if (index == 0 && fromBase_ > 0) {
                if (!first_) {
                    auto first = std::make_unique<Block>();
                    base_->read(
                        0, first->bytes,
                        static_cast<std::size_t>(std::min<std::uint64_t>(fromBase_, kBlockSize)));
                    // Stored only after the read succeeded, so a failed read leaves no half-filled
                    // copy for later calls.
                    first_ = std::move(first);
                }
                std::memcpy(out + done, first_->bytes + from, take);
            } else if (at < fromBase_) {
                // Runs of blocks not held are read from the file in one call.
                std::uint64_t end = std::min<std::uint64_t>(offset + size, fromBase_);
                // Reading from block 3 on with block 6 changed, end drops to the start of 6:
                // blocks 3 to 5 come in one call and the outer loop takes 6 from memory.
                for (std::uint64_t i = index + 1; i * kBlockSize < end; ++i)
                    if (changed_.count(i)) end = i * kBlockSize;
                take = static_cast<std::size_t>(end - at);
                base_->read(at, out + done, take);
            } else {
                std::memset(out + done, 0, take);
            }
            done += take;
        }
    } catch (...) {
        sodium_memzero(out, size);
        throw;
    }
}

PagedImage::Block& PagedImage::changed(std::uint64_t index) {
    auto& held = changed_[index];
    if (held) return *held;
    try {
        held = std::make_unique<Block>();
        const std::uint64_t start = index * kBlockSize;
        if (index == 0 && first_)
            // Read already: every write transaction changes block 0.
            std::memcpy(held->bytes, first_->bytes, kBlockSize);
        else if (start < fromBase_)
            base_->read(
                start, held->bytes,
                static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, fromBase_ - start)));
    } catch (...) {
        // An entry left null would be dereferenced by read() and block().
        changed_.erase(index);
        throw;
    }
    return *held;
}

void PagedImage::write(std::uint64_t offset, const unsigned char* in, std::size_t size) {
    // Every block is made ready before any byte changes: a failure changes nothing, and
    // holds no block it made ready.
    if (size == 0) return;
    // The early return above matters here: with offset and size both 0, offset + size - 1 would
    // wrap.
    const std::uint64_t first = offset / kBlockSize;
    const std::uint64_t last = (offset + size - 1) / kBlockSize;
    // The pointers survive a rehash of the map, which moves the unique_ptrs but not the blocks.
    std::vector<Block*> blocks;
    std::vector<std::uint64_t> added;
    blocks.reserve(static_cast<std::size_t>(last - first + 1));
    added.reserve(blocks.capacity());
    try {
        for (std::uint64_t index = first; index <= last; ++index) {
            if (!changed_.count(index)) added.push_back(index);
            blocks.push_back(&changed(index));
        }
    } catch (...) {
        // Only blocks this call added are dropped; those changed earlier hold data found nowhere
        // else.
        for (const std::uint64_t index : added) changed_.erase(index);
        throw;
    }
    std::size_t done = 0;
    for (Block* block : blocks) {
        const std::uint64_t at = offset + done;
        const auto from = static_cast<std::size_t>(at % kBlockSize);
        const std::size_t take = std::min(size - done, kBlockSize - from);
        std::memcpy(block->bytes + from, in + done, take);
        done += take;
    }
    size_ = std::max(size_, offset + size);
}

void PagedImage::truncate(std::uint64_t size) {
    if (size < size_) {
        if (size % kBlockSize != 0) {
            // Comes before any other change because it can throw, and while fromBase_ still covers
            // the block. Were kBlockSize 100, a cut to 250 would zero bytes 50 to 99 of block 2
            // and drop blocks from 3 on.
            Block& cut = changed(size / kBlockSize);
            std::memset(cut.bytes + size % kBlockSize, 0, kBlockSize - size % kBlockSize);
        }
        for (auto it = changed_.begin(); it != changed_.end();)
            it = it->first * kBlockSize >= size ? changed_.erase(it) : std::next(it);
        if (size < fromBase_) fromBase_ = size;
        // Otherwise block() and changed() would still find the old bytes here after a cut to 0 and
        // a regrowth.
        if (size < kBlockSize) first_.reset();
    }
    size_ = size;
}

bool PagedImage::unchanged(std::uint64_t index) const {
    if (!base_ || changed_.count(index)) return false;
    const std::uint64_t start = index * kBlockSize;
    if (start >= size_ || start >= fromBase_) return false;
    // As many bytes as the base's block: a last block the image grew or cut into is sealed
    // anew (a cut inside a block holds that block as changed).
    return std::min<std::uint64_t>(kBlockSize, size_ - start) ==
           std::min<std::uint64_t>(kBlockSize, base_->imageSize() - start);
}

// Unlike read(), this does not fill first_, so concurrent calls share no writes as long as each
// brings its own room. In room, only the bytes within size() are set.
const unsigned char* PagedImage::block(std::uint64_t index, unsigned char* room) const {
    if (const auto it = changed_.find(index); it != changed_.end()) return it->second->bytes;
    if (index == 0 && first_) return first_->bytes;
    const std::uint64_t start = index * kBlockSize;
    const auto plain = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size_ - start));
    const std::size_t held =
        start < fromBase_
            ? static_cast<std::size_t>(std::min<std::uint64_t>(plain, fromBase_ - start))
            : 0;
    if (held > 0) base_->read(start, room, held);
    std::memset(room + held, 0, plain - held);
    return room;
}
