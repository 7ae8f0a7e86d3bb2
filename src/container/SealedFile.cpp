#include "container/SealedFile.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "container/ChunkPipeline.h"
#include "container/SealedBlocks.h"
#include "container/TableFileError.h"
#include "files/FileWriteError.h"

using namespace container;

namespace {

// Sealed chunks that may wait for the writer: enough to keep both sides busy, little
// memory (about 256 KiB each).
constexpr std::size_t kChunksSealedAhead = 3;

// The stream's state holds a key: wiped however the stream ends.
struct StreamState {
    crypto_secretstream_xchacha20poly1305_state state{};
    ~StreamState() { sodium_memzero(&state, sizeof state); }
};

// Nothing may follow the sealed image, not even bytes added after the size was taken.
bool endsAt(const SealedFile::Source& source, std::uint64_t offset) {
    unsigned char extra = 0;
    return source(offset, &extra, 1) == 0;
}

// Read whole, its size taken from the file's: the layout of earlier versions, written no
// more.
bool openVersion1(const ContainerKey& key, const HeaderBytes& head, const Header& header,
                  std::size_t size, const SealedFile::Source& source,
                  const SealedFile::Target& target) {
    std::vector<unsigned char> sealed(size + kTagSize);
    if (source(kHeaderSize, sealed.data(), sealed.size()) != sealed.size() ||
        !endsAt(source, kHeaderSize + sealed.size()))
        return false;
    unsigned long long opened = 0;
    return crypto_aead_xchacha20poly1305_ietf_decrypt(
               target(0, size), &opened, nullptr, sealed.data(), sealed.size(), head.data(),
               head.size(), header.nonce.data(), key.cipherKey()) == 0;
}

bool openVersion2(const ContainerKey& key, const HeaderBytes& head, const Header& header,
                  std::size_t size, const SealedFile::Source& source,
                  const SealedFile::Target& target) {
    StreamState stream;
    if (crypto_secretstream_xchacha20poly1305_init_pull(&stream.state, header.nonce.data(),
                                                        key.cipherKey()) != 0)
        return false;
    const std::uint64_t chunks = chunkCount(size);
    std::vector<unsigned char> piece(std::min(size, kChunkSize) + kChunkOverhead);
    std::uint64_t offset = kHeaderSize;
    for (std::uint64_t i = 0; i < chunks; ++i) {
        const bool last = i + 1 == chunks;
        const std::size_t plain = last ? size % kChunkSize : kChunkSize;
        const std::size_t sealed = plain + kChunkOverhead;
        if (source(offset, piece.data(), sealed) != sealed) return false;
        unsigned long long opened = 0;
        unsigned char tag = 0xff;
        if (crypto_secretstream_xchacha20poly1305_pull(&stream.state, target(i * kChunkSize, plain),
                                                       &opened, &tag, piece.data(), sealed,
                                                       head.data(), head.size()) != 0)
            return false;
        // Only the last chunk ends the stream, and it must: a stream cut at a chunk
        // boundary would otherwise pass.
        const unsigned char expected = last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                                            : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
        if (tag != expected || opened != plain) return false;
        offset += sealed;
    }
    return endsAt(source, offset);
}

Header blocksHeader(const ContainerKey& key, std::uint16_t version, std::uint64_t size) {
    Header header;
    header.version = version;
    header.cipher = version == kVersion3 ? kCipherBlocks : kCipherKeptBlocks;
    header.kdf = key.kdf();
    header.params = key.params();
    header.salt = key.salt();
    header.imageSize = size;
    // A fresh random part of the nonce of every block sealed, on every save.
    randombytes_buf(header.nonce.data(), kSaveNonceSize);
    header.keyCheck = key.check(encode(header).data());
    return header;
}

SealedFile::BlockSource inPlace(const unsigned char* image) {
    return [image](std::uint64_t index, unsigned char*) { return image + index * kBlockSize; };
}

}  // namespace

SealedFile::SealedFile(std::string path, std::vector<unsigned char> bytes, const Header& header)
    : path_(std::move(path)), bytes_(std::move(bytes)), header_(header) {}

container::Header SealedFile::check(const std::string& path, const unsigned char* start,
                                    std::uint64_t fileSize) {
    const std::size_t available = fileSize < kHeaderSize ? fileSize : kHeaderSize;
    switch (classify(start, available)) {
        case FileKind::Plain:
            throw PlainTableFile(path);
        case FileKind::Other:
            throw NotATableFile(path);
        case FileKind::Encrypted:
            break;
    }
    // Too short to say even which version it is.
    if (fileSize < kHeaderSize) throw DamagedTableFile(path);
    Header header;
    switch (decode(start, fileSize, header)) {
        case ParseResult::Damaged:
            throw DamagedTableFile(path);
        case ParseResult::Unsupported:
            throw UnsupportedTableFile(path);
        case ParseResult::CostOutOfBounds:
            // Running it would let any file take the machine's memory and time.
            throw NotATableFile(path);
        case ParseResult::Ok:
            break;
    }
    if (!container::imageSize(header, fileSize)) throw DamagedTableFile(path);
    return header;
}

SealedFile SealedFile::parse(const std::string& path, std::vector<unsigned char> bytes) {
    const Header header = check(path, bytes.data(), bytes.size());
    return SealedFile(path, std::move(bytes), header);
}

void SealedFile::write(const ContainerKey& key, const unsigned char* image, std::size_t size,
                       const AtomicFileWriter::Sink& sink) {
    write(key, size, inPlace(image), nullptr, sink);
}

void SealedFile::write(const ContainerKey& key, std::uint64_t size, const BlockSource& blocks,
                       const KeptBlocks* kept, const AtomicFileWriter::Sink& sink) {
    const Header header = blocksHeader(key, kFormatVersion, size);
    sealedblocks::write(key, encode(header), header, blocks, kept, sink);
}

void SealedFile::writeVersion3(const ContainerKey& key, const unsigned char* image,
                               std::size_t size, const AtomicFileWriter::Sink& sink) {
    const Header header = blocksHeader(key, kVersion3, size);
    sealedblocks::write(key, encode(header), header, inPlace(image), nullptr, sink);
}

void SealedFile::writeVersion2(const ContainerKey& key, const unsigned char* image,
                               std::size_t size, const AtomicFileWriter::Sink& sink) {
    Header header;
    header.version = kVersion2;
    header.cipher = kCipherSecretStream;
    header.kdf = key.kdf();
    header.params = key.params();
    header.salt = key.salt();
    StreamState stream;
    // Draws the stream header, which the file's header holds as its nonce.
    crypto_secretstream_xchacha20poly1305_init_push(&stream.state, header.nonce.data(),
                                                    key.cipherKey());
    header.keyCheck = key.check(encode(header).data());
    const HeaderBytes head = encode(header);
    sink(head.data(), head.size());

    const std::uint64_t chunks = chunkCount(size);
    const auto sealChunk = [&](std::uint64_t index, unsigned char* out) {
        const std::size_t at = static_cast<std::size_t>(index) * kChunkSize;
        // An image that fills its chunks exactly ends with an empty final one.
        const bool last = index + 1 == chunks;
        const std::size_t plain = last ? size - at : kChunkSize;
        crypto_secretstream_xchacha20poly1305_push(
            &stream.state, out, nullptr, image + at, plain, head.data(), head.size(),
            last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                 : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
        return plain + kChunkOverhead;
    };
    const std::size_t pieceSize = std::min(size, kChunkSize) + kChunkOverhead;
    if (chunks == 1) {
        std::vector<unsigned char> piece(pieceSize);
        sink(piece.data(), sealChunk(0, piece.data()));
        return;
    }
    // The next chunks are sealed while the previous ones are written; the stream's state
    // is the sealing thread's alone until the pipeline has ended.
    ChunkPipeline(pieceSize, kChunksSealedAhead).run(chunks, sealChunk, sink);
}

FileHandle SealedFile::save(const std::string& path, const ContainerKey& key,
                            const unsigned char* image, std::size_t size) {
    return save(path, key, size, inPlace(image));
}

FileHandle SealedFile::save(const std::string& path, const ContainerKey& key, std::uint64_t size,
                            const BlockSource& blocks, const KeptBlocks* kept) {
    try {
        return FileHandle(AtomicFileWriter(path, S_IRUSR | S_IWUSR)
                              .replaceKeepingOpen([&](const AtomicFileWriter::Sink& sink) {
                                  write(key, size, blocks, kept, sink);
                              }));
    } catch (const FileWriteError& e) {
        throw TableFileSaveFailed(path, e.reason());
    }
}

void SealedFile::seal(const ContainerKey& key, const unsigned char* image, std::size_t size,
                      std::vector<unsigned char>& out) {
    out.clear();
    write(key, image, size, [&](const unsigned char* bytes, std::size_t n) {
        out.insert(out.end(), bytes, bytes + n);
    });
}

void SealedFile::openImage(const std::string& path, const ContainerKey& key,
                           const HeaderBytes& head, const Header& header, std::size_t imageSize,
                           const Source& source, const Target& target) {
    bool opened = false;
    switch (header.version) {
        case kVersion1:
            opened = openVersion1(key, head, header, imageSize, source, target);
            break;
        case kVersion2:
            opened = openVersion2(key, head, header, imageSize, source, target);
            break;
        case kVersion3:
            opened =
                sealedblocks::openAll(key, head, header, source, nullptr, target(0, imageSize));
            break;
        default:
            if (const auto table = sealedblocks::readTable(key, head, header, source))
                opened = sealedblocks::openAll(key, head, header, source, table->data(),
                                               target(0, imageSize));
            break;
    }
    if (!opened) throw DamagedTableFile(path);
}

std::size_t SealedFile::imageSize() const {
    return static_cast<std::size_t>(*container::imageSize(header_, bytes_.size()));
}

bool SealedFile::fits(const ContainerKey& key, const unsigned char* head, const Header& header) {
    return sodium_memcmp(key.check(head).data(), header.keyCheck.data(), kCheckSize) == 0;
}

ContainerKey SealedFile::deriveKey(const std::string& path, const unsigned char* head,
                                   const Header& header, std::string_view password) {
    ContainerKey key = ContainerKey::derive(password, header.params, header.salt, header.kdf);
    if (!fits(key, head, header)) throw WrongPassword(path);
    return key;
}

ContainerKey SealedFile::deriveKey(std::string_view password) const {
    return deriveKey(path_, bytes_.data(), header_, password);
}

bool SealedFile::fits(const ContainerKey& key) const {
    return fits(key, bytes_.data(), header_);
}

void SealedFile::open(const ContainerKey& key, unsigned char* out) const {
    HeaderBytes head{};
    std::memcpy(head.data(), bytes_.data(), kHeaderSize);
    try {
        openImage(
            path_, key, head, header_, imageSize(),
            [this](std::uint64_t offset, unsigned char* to, std::size_t size) -> std::size_t {
                if (offset >= bytes_.size()) return 0;
                const std::size_t n = std::min<std::uint64_t>(size, bytes_.size() - offset);
                std::memcpy(to, bytes_.data() + offset, n);
                return n;
            },
            [out](std::uint64_t offset, std::size_t) { return out + offset; });
    } catch (...) {
        // Nothing unverified is left behind.
        sodium_memzero(out, imageSize());
        throw;
    }
}
