#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

class SealedPageReader;

// A table's image that stays in its sealed file: a block is decrypted when it is read,
// and only the blocks written since the file was saved are held in memory, so a large
// table costs the memory of what changed rather than of all it holds. What a save
// writes is the file's blocks with the changed ones in their place (block); once it is
// written, rebase onto the new file lets the changes go.
//
// One thread reads and writes; while nothing writes, block may be called from several.
class PagedImage {
  public:
    // The image of the file base reads; null for an empty image. Nothing is read yet.
    explicit PagedImage(std::shared_ptr<const SealedPageReader> base);
    ~PagedImage();
    PagedImage(const PagedImage&) = delete;
    PagedImage& operator=(const PagedImage&) = delete;

    std::uint64_t size() const { return size_; }
    // The blocks held in memory: those written since the file was read or saved.
    std::size_t changedBlocks() const { return changed_.size(); }

    // Image bytes [offset, offset + size), which must lie within size(). Throws as the
    // reader does (DamagedTableFile, TableFileUnreadable), out wiped.
    void read(std::uint64_t offset, unsigned char* out, std::size_t size) const;
    // Writes bytes at offset; the image grows to hold them, zeros in any gap. Throws
    // std::bad_alloc, and then nothing changed.
    void write(std::uint64_t offset, const unsigned char* in, std::size_t size);
    // Cuts or extends (with zeros) the image to size bytes.
    void truncate(std::uint64_t size);

    // The plain bytes of block index as the image now holds them, for a save: in room
    // (container::kBlockSize bytes) or where they are held.
    const unsigned char* block(std::uint64_t index, unsigned char* room) const;

    // The file the unchanged blocks are read from; null for none.
    const SealedPageReader* base() const { return base_.get(); }
    const std::shared_ptr<const SealedPageReader>& sharedBase() const { return base_; }
    // Whether block index holds exactly what the base file's block index holds, never
    // written since: a save may copy it from there as it stands.
    bool unchanged(std::uint64_t index) const;

    // The image of the file base reads from now on, which holds what this one does (a
    // save of it) or what is to replace it (the file last saved, after a failed save):
    // every change held is wiped. Null: an empty image.
    void rebase(std::shared_ptr<const SealedPageReader> base) noexcept;

  private:
    struct Block;
    // The block held in memory for index, read from the file first when it has one there.
    Block& changed(std::uint64_t index);
    void forgetChanges() noexcept;

    std::shared_ptr<const SealedPageReader> base_;
    // Bytes below this are the base file's unless changed; above it, zeros: an image cut
    // shorter and grown again does not show the file's old bytes.
    std::uint64_t fromBase_ = 0;
    std::uint64_t size_ = 0;
    std::unordered_map<std::uint64_t, std::unique_ptr<Block>> changed_;
    // Block 0 is read at the start of every transaction (the engine checks its header).
    mutable std::unique_ptr<Block> first_;
};
