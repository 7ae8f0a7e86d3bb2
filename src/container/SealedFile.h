#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "container/ContainerFormat.h"
#include "container/ContainerKey.h"
#include "container/FileHandle.h"
#include "files/AtomicFileWriter.h"

class SealedPageReader;

// The bytes of an encrypted table file, its header checked. Every refusal is one of the
// table file errors of container/TableFileError.h and names the file.
class SealedFile {
  public:
    // Throws PlainTableFile, NotATableFile, DamagedTableFile or UnsupportedTableFile.
    static SealedFile parse(const std::string& path, std::vector<unsigned char> bytes);
    // The checks of parse on a file's first bytes: start holds min(fileSize, kHeaderSize).
    // The size must fit the layout of the header's version.
    static container::Header check(const std::string& path, const unsigned char* start,
                                   std::uint64_t fileSize);

    // Seals a database image under key into a file of the current version, handed to sink
    // a piece at a time: blocks sealed alone (container/SealedBlocks.h), a fresh random
    // nonce part on every call. The blocks are sealed on other threads while sink takes
    // the earlier ones; only a few pieces of the sealed file are ever in memory. An
    // exception of sink stops the sealing too.
    static void write(const ContainerKey& key, const unsigned char* image, std::size_t size,
                      const AtomicFileWriter::Sink& sink);
    // The plain bytes of block index of an image (container::kBlockSize bytes, fewer in the
    // last block), in room or wherever they lie. Called from several threads at once.
    using BlockSource =
        std::function<const unsigned char*(std::uint64_t index, unsigned char* room)>;
    // Blocks of the file last saved that a save copies as they stand, unopened: file is of
    // the current version and sealed under the save's key.
    struct KeptBlocks {
        const SealedPageReader* file = nullptr;
        // Whether block index of the image is that file's block index, unchanged. Called
        // from several threads at once.
        std::function<bool(std::uint64_t index)> unchanged;
    };
    // The same for an image of size bytes that is not in one piece, kept's blocks copied.
    static void write(const ContainerKey& key, std::uint64_t size, const BlockSource& blocks,
                      const KeptBlocks* kept, const AtomicFileWriter::Sink& sink);
    // The same as a version 3 file (each block's MAC after it, the header its additional
    // data). Written no more by a save; kept for files of that version made on purpose.
    static void writeVersion3(const ContainerKey& key, const unsigned char* image, std::size_t size,
                              const AtomicFileWriter::Sink& sink);
    // The same as a version 2 file: libsodium's secretstream in chunks, a fresh stream
    // header on every call, sealed on a second thread. Written no more by a save; kept for
    // files of that version made on purpose.
    static void writeVersion2(const ContainerKey& key, const unsigned char* image, std::size_t size,
                              const AtomicFileWriter::Sink& sink);
    // The same into a new file that replaces the file at path whole, readable and writable
    // by its owner only, whatever the mode of the file it replaces. Returns the new file,
    // open. Throws TableFileSaveFailed naming path; the file at path is then as before.
    static FileHandle save(const std::string& path, const ContainerKey& key,
                           const unsigned char* image, std::size_t size);
    static FileHandle save(const std::string& path, const ContainerKey& key, std::uint64_t size,
                           const BlockSource& blocks, const KeptBlocks* kept = nullptr);
    // The same, the whole file into out.
    static void seal(const ContainerKey& key, const unsigned char* image, std::size_t size,
                     std::vector<unsigned char>& out);

    // Reads up to size bytes of a file at offset; fewer only at its end.
    using Source =
        std::function<std::size_t(std::uint64_t offset, unsigned char* out, std::size_t size)>;
    // Where the decrypted image goes: room for size bytes at offset of the image. The
    // bytes before offset stay as written, though their address may change as it grows.
    // Throws when there is no memory.
    using Target = std::function<unsigned char*(std::uint64_t offset, std::size_t size)>;
    // Decrypts the image of the file source reads (imageSize bytes, as container::imageSize
    // gives for that header): version 2 a chunk at a time, each asked of target just
    // before it is pulled, so a target grows only with what verifies; version 1 in one call,
    // all its room asked at once; versions 3 and 4 on several threads, all its room asked at
    // once (its size is covered by the key check), version 4's block table checked first. When
    // anything fails to verify, DamagedTableFile is thrown; an error of source or target passes
    // through. Either way the owner of target wipes the room it gave.
    static void openImage(const std::string& path, const ContainerKey& key,
                          const container::HeaderBytes& head, const container::Header& header,
                          std::size_t imageSize, const Source& source, const Target& target);

    // Whether key is the one the header at head (of a file whose header is header) was
    // written under: its key check holds.
    static bool fits(const ContainerKey& key, const unsigned char* head,
                     const container::Header& header);
    // The key from the password; throws WrongPassword naming path when it does not fit.
    static ContainerKey deriveKey(const std::string& path, const unsigned char* head,
                                  const container::Header& header, std::string_view password);

    const container::Header& header() const { return header_; }
    const std::vector<unsigned char>& bytes() const { return bytes_; }
    std::size_t imageSize() const;

    // Derives the file's key; throws WrongPassword when the password does not fit.
    ContainerKey deriveKey(std::string_view password) const;
    bool fits(const ContainerKey& key) const;
    // Decrypts the image into out (imageSize() bytes); throws DamagedTableFile, out wiped.
    void open(const ContainerKey& key, unsigned char* out) const;

  private:
    SealedFile(std::string path, std::vector<unsigned char> bytes, const container::Header& header);

    std::string path_;
    std::vector<unsigned char> bytes_;
    container::Header header_;
};
