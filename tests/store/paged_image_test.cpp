// A table's image held in its sealed file, the changed blocks in memory, against a plain
// copy of the bytes it must hold: reads, the blocks a save seals, cuts and growth, saves
// and rebases, and a file whose block no longer verifies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "container/ContainerFormat.h"
#include "container/ContainerKey.h"
#include "container/FileHandle.h"
#include "container/KdfParams.h"
#include "container/SealedBlocks.h"
#include "container/SealedFile.h"
#include "container/SealedPageReader.h"
#include "container/TableFileError.h"
#include "store/PagedImage.h"
#include "support/FlipByte.h"
#include "support/TableFixture.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Reader = std::shared_ptr<const SealedPageReader>;
using container::kBlockSize;
constexpr std::uint64_t kBlock = kBlockSize;

const ContainerKey& cheapKey() {
    static const ContainerKey key = ContainerKey::fresh("pw", KdfParams::cheapest());
    return key;
}

Bytes randomBytes(std::mt19937_64& rng, std::size_t size) {
    Bytes bytes(size);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng());
    return bytes;
}

Reader readerOf(const std::string& path) {
    return std::make_shared<const SealedPageReader>(path, FileHandle::openToRead(path),
                                                    cheapKey().copy());
}

Reader sealedReader(const std::string& path, const Bytes& image) {
    SealedFile::save(path, cheapKey(), image.data(), image.size());
    return readerOf(path);
}

// Saves image as a save of a table held in its file does: block by block, the blocks it
// calls unchanged copied from its base file unopened, so that one called so wrongly
// leaves the base's old bytes in the new file.
Reader saveBlocks(const std::string& path, const PagedImage& image) {
    const SealedFile::KeptBlocks kept{
        image.base(), [&image](std::uint64_t index) { return image.unchanged(index); }};
    SealedFile::save(
        path, cheapKey(), image.size(),
        [&image](std::uint64_t index, unsigned char* room) { return image.block(index, room); },
        image.base() ? &kept : nullptr);
    return readerOf(path);
}

bool overlaps(std::uint64_t offset, std::uint64_t length, std::optional<std::uint64_t> block) {
    return block && offset < (*block + 1) * kBlock && *block * kBlock < offset + length;
}

// Whether image shows model: its size, each block read alone and as a save takes it,
// random stretches across blocks, and the whole at once. A block left out (one that does
// not verify) is read by none of these.
testing::AssertionResult holds(const PagedImage& image, const Bytes& model, std::mt19937_64& rng,
                               std::optional<std::uint64_t> leftOut = std::nullopt) {
    if (image.size() != model.size())
        return testing::AssertionFailure() << "size " << image.size() << ", not " << model.size();
    const auto differs = [&](std::uint64_t offset,
                             std::size_t length) -> std::optional<std::string> {
        Bytes got(length + 1, 0x5a);
        image.read(offset, got.data(), length);
        if (!std::equal(got.begin(), got.end() - 1,
                        model.begin() + static_cast<std::ptrdiff_t>(offset)))
            return "read " + std::to_string(offset) + "+" + std::to_string(length);
        if (got.back() != 0x5a) return "read past " + std::to_string(offset + length);
        return std::nullopt;
    };
    const std::uint64_t blocks = container::blockCount(model.size());
    for (std::uint64_t index = 0; index < blocks; ++index) {
        if (leftOut == index) continue;
        const std::uint64_t start = index * kBlock;
        const auto plain = static_cast<std::size_t>(std::min(kBlock, model.size() - start));
        if (auto what = differs(start, plain)) return testing::AssertionFailure() << *what;
        Bytes room(kBlock, 0xa5);
        const unsigned char* block = image.block(index, room.data());
        if (!std::equal(block, block + plain, model.begin() + static_cast<std::ptrdiff_t>(start)))
            return testing::AssertionFailure() << "block " << index << " as saved";
    }
    for (int i = 0; i < 24 && !model.empty(); ++i) {
        const std::uint64_t offset = rng() % model.size();
        const auto length =
            static_cast<std::size_t>(1 + rng() % std::min(model.size() - offset, 3 * kBlock));
        if (overlaps(offset, length, leftOut)) continue;
        if (auto what = differs(offset, length)) return testing::AssertionFailure() << *what;
    }
    if (!leftOut && !model.empty())
        if (auto what = differs(0, model.size())) return testing::AssertionFailure() << *what;
    return testing::AssertionSuccess();
}

// One change of the image, chosen to land on the edges that matter: across a block's
// end, past the image's end (a gap of zeros), a cut inside a block, at a block's edge and
// within the first block, and growth by a cut to a larger size.
enum class Kind {
    Write,
    WriteAcrossEdge,
    WritePastEnd,
    CutInsideBlock,
    CutAtEdge,
    CutInFirstBlock,
    Grow
};
constexpr int kKinds = 7;

const char* const kKindNames[kKinds] = {"write",
                                        "write across an edge",
                                        "write past the end",
                                        "cut inside a block",
                                        "cut at an edge",
                                        "cut in the first block",
                                        "grow"};

struct Step {
    Kind kind;
    std::uint64_t at;    // where a write starts, or the size a cut leaves
    std::size_t length;  // bytes written
    bool cut() const {
        return kind == Kind::CutInsideBlock || kind == Kind::CutAtEdge ||
               kind == Kind::CutInFirstBlock;
    }
    std::string describe() const {
        return std::string(kKindNames[static_cast<int>(kind)]) + " at " + std::to_string(at) +
               (cut() || kind == Kind::Grow ? "" : " length " + std::to_string(length));
    }
};

Step nextStep(std::mt19937_64& rng, Kind kind, std::uint64_t size) {
    const std::uint64_t blocks = size / kBlock;
    switch (kind) {
        case Kind::Write:
            return {kind, size ? rng() % size : 0,
                    static_cast<std::size_t>(1 + rng() % (2 * kBlock))};
        case Kind::WriteAcrossEdge: {
            const std::uint64_t edge = kBlock * (1 + rng() % (blocks + 1));
            const std::uint64_t before = 1 + rng() % 64;
            return {kind, edge - before, static_cast<std::size_t>(before + 1 + rng() % kBlock)};
        }
        case Kind::WritePastEnd:
            return {kind, size + 1 + rng() % (2 * kBlock),
                    static_cast<std::size_t>(1 + rng() % kBlock)};
        case Kind::CutInsideBlock:
            if (size <= kBlock + 1) return {Kind::CutInFirstBlock, size ? rng() % size : 0, 0};
            return {kind, std::min(size - 1, kBlock * (rng() % blocks) + 1 + rng() % (kBlock - 1)),
                    0};
        case Kind::CutAtEdge:
            return {kind, kBlock * (rng() % (blocks + 1)), 0};
        case Kind::CutInFirstBlock:
            return {kind, rng() % std::min(kBlock, size + 1), 0};
        case Kind::Grow:
            return {kind, size + 1 + rng() % (3 * kBlock), 0};
    }
    return {kind, 0, 0};
}

void apply(const Step& step, PagedImage& image, Bytes& model, std::mt19937_64& rng) {
    if (step.kind == Kind::Write || step.kind == Kind::WriteAcrossEdge ||
        step.kind == Kind::WritePastEnd) {
        const Bytes data = randomBytes(rng, step.length);
        image.write(step.at, data.data(), data.size());
        if (model.size() < step.at + data.size()) model.resize(step.at + data.size(), 0);
        std::copy(data.begin(), data.end(), model.begin() + static_cast<std::ptrdiff_t>(step.at));
    } else {
        image.truncate(step.at);
        model.resize(step.at, 0);
    }
}

struct Base {
    const char* name;
    std::size_t size;  // no file at all when 0
};

TEST(PagedImage, ChangesCutsAndGrowthReadAsAPlainCopyBeforeAndAfterEachSave) {
    TableDir dir;
    const Base bases[] = {{"no file: an empty image", 0},
                          {"less than a block", 1000},
                          {"six whole blocks", 6 * kBlock},
                          {"five blocks and a part", 5 * kBlock + 1234}};
    for (const Base& base : bases) {
        for (const unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(base.name) + ", seed " + std::to_string(seed));
            std::mt19937_64 rng(seed);
            Bytes model = randomBytes(rng, base.size);
            PagedImage image(base.size ? sealedReader(dir.dir() + "base.db", model) : nullptr);
            ASSERT_TRUE(holds(image, model, rng));
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < 30; ++i) {
                    auto kind = static_cast<Kind>(rng() % kKinds);
                    // A large image is cut rather than grown further.
                    if (model.size() > 24 * kBlock &&
                        (kind == Kind::WritePastEnd || kind == Kind::Grow))
                        kind = Kind::CutInsideBlock;
                    const Step step = nextStep(rng, kind, model.size());
                    apply(step, image, model, rng);
                    ASSERT_TRUE(holds(image, model, rng))
                        << "round " << round << ", " << step.describe();
                    if (!step.cut()) continue;
                    // What was cut off must read as zeros when the image grows over it again,
                    // not as the file's old bytes.
                    const Step again =
                        nextStep(rng, rng() % 2 ? Kind::Grow : Kind::WritePastEnd, model.size());
                    apply(again, image, model, rng);
                    ASSERT_TRUE(holds(image, model, rng))
                        << "round " << round << ", " << step.describe() << ", then "
                        << again.describe();
                }
                const std::size_t changed = image.changedBlocks();
                const Reader saved = saveBlocks(dir.dir() + "saved.db", image);
                EXPECT_EQ(image.changedBlocks(), changed);
                // The new file holds the image as it stood.
                ASSERT_EQ(saved->imageSize(), model.size());
                Bytes sealed(model.size());
                saved->read(0, sealed.data(), sealed.size());
                EXPECT_TRUE(sealed == model) << "round " << round;
                image.rebase(saved);
                EXPECT_EQ(image.changedBlocks(), 0u);
                ASSERT_TRUE(holds(image, model, rng)) << "rebased after round " << round;
                if (model.size() < 40) continue;
                // Then a save of the header alone, as every commit of the engine changes it:
                // the first block, just read from the file, is read from the new one.
                apply({Kind::Write, 24, 16}, image, model, rng);
                image.rebase(saveBlocks(dir.dir() + "saved.db", image));
                ASSERT_TRUE(holds(image, model, rng)) << "header saved after round " << round;
            }
        }
    }
}

// Block 3 of seven does not verify. Each image starts with block 5 changed, so that what
// fails has a change of its own to leave as it was.
TEST(PagedImage, ADamagedBlockFailsWhatReadsItAndAChangeThatNeedsItChangesNothing) {
    TableDir dir;
    const std::string path = dir.dir() + "damaged.db";
    std::mt19937_64 rng(5);
    Bytes model = randomBytes(rng, 6 * kBlock + 1234);
    SealedFile::save(path, cheapKey(), model.data(), model.size());
    constexpr std::uint64_t kDamaged = 3;
    flipByte(path, sealedblocks::offsetOf(container::kFormatVersion, kDamaged) + 100);
    const Reader reader = readerOf(path);
    const Bytes written = randomBytes(rng, 100);
    std::copy(written.begin(), written.end(), model.begin() + 5 * kBlock + 10);
    const auto changedImage = [&] {
        auto image = std::make_unique<PagedImage>(reader);
        image->write(5 * kBlock + 10, written.data(), written.size());
        return image;
    };

    {
        const auto image = changedImage();
        ASSERT_TRUE(holds(*image, model, rng, kDamaged));
        struct Read {
            std::uint64_t offset;
            std::size_t length;
        };
        for (const Read& r : {Read{kDamaged * kBlock, kBlock}, Read{kDamaged * kBlock + 4095, 1},
                              Read{2 * kBlock + 4000, 200}, Read{kBlock, 5 * kBlock}}) {
            SCOPED_TRACE(std::to_string(r.offset) + "+" + std::to_string(r.length));
            Bytes out(r.length, 0x5a);
            EXPECT_THROW(image->read(r.offset, out.data(), out.size()), DamagedTableFile);
            EXPECT_EQ(std::count(out.begin(), out.end(), 0),
                      static_cast<std::ptrdiff_t>(out.size()));
        }
        // A save cannot seal it.
        Bytes room(kBlock, 0x5a);
        EXPECT_THROW(image->block(kDamaged, room.data()), DamagedTableFile);
    }

    struct Change {
        const char* name;
        std::function<void(PagedImage&)> make;
    };
    const Bytes data = randomBytes(rng, 3 * kBlock + 1);
    // The sound blocks a change spans before the damaged one must not be taken in either:
    // nothing was written to them.
    const Change changes[] = {
        {"a write inside it",
         [&](PagedImage& image) { image.write(kDamaged * kBlock + 10, data.data(), 20); }},
        {"a write from a sound block into it",
         [&](PagedImage& image) { image.write(2 * kBlock + 4000, data.data(), 200); }},
        {"a write from it into a sound block",
         [&](PagedImage& image) { image.write(kDamaged * kBlock + 4000, data.data(), 200); }},
        {"a write over two sound blocks and it",
         [&](PagedImage& image) { image.write(kBlock, data.data(), data.size()); }},
        {"a cut inside it", [&](PagedImage& image) { image.truncate(kDamaged * kBlock + 7); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const auto image = changedImage();
        EXPECT_THROW(change.make(*image), DamagedTableFile);
        // The sound blocks before the damaged one are not held either.
        EXPECT_EQ(image->changedBlocks(), 1u);
        EXPECT_TRUE(holds(*image, model, rng, kDamaged));
        // No block of zeros took its place.
        Bytes out(10);
        EXPECT_THROW(image->read(kDamaged * kBlock, out.data(), out.size()), DamagedTableFile);
    }

    // Cut off, the damaged block is gone: what grows over it is zeros.
    const auto image = changedImage();
    image->truncate(2 * kBlock + 5);
    model.resize(2 * kBlock + 5);
    image->truncate(6 * kBlock);
    model.resize(6 * kBlock, 0);
    EXPECT_TRUE(holds(*image, model, rng));
}

}  // namespace
