// The save's pipeline: pieces made on one thread or several are handed on whole and in order,
// never more than the allowed few ahead, and a failure on either side stops both and
// reaches the caller as it was thrown; through the atomic writer it leaves the target as
// it was and no scratch file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "container/ChunkPipeline.h"
#include "files/AtomicFileWriter.h"
#include "support/FolderEntries.h"
#include "support/TableFixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kPieceSize = 64;

// Piece index: a length that varies between pieces and bytes that say whose they are.
std::size_t pieceLength(std::uint64_t index) {
    return 1 + index * 7 % kPieceSize;
}

unsigned char pieceByte(std::uint64_t index, std::size_t at) {
    return static_cast<unsigned char>(index * 31 + at);
}

std::size_t makePiece(std::uint64_t index, unsigned char* out) {
    const std::size_t length = pieceLength(index);
    for (std::size_t at = 0; at < length; ++at) out[at] = pieceByte(index, at);
    return length;
}

Bytes expectedPiece(std::uint64_t index) {
    Bytes piece(pieceLength(index));
    for (std::size_t at = 0; at < piece.size(); ++at) piece[at] = pieceByte(index, at);
    return piece;
}

struct Seen {
    std::vector<Bytes> handed;
    std::atomic<std::uint64_t> handedCount{0};
    std::atomic<std::uint64_t> made{0};
    std::atomic<std::uint64_t> mostAhead{0};

    // Several makers may note at once.
    void noteAhead(std::uint64_t ahead) {
        std::uint64_t most = mostAhead.load();
        while (ahead > most && !mostAhead.compare_exchange_weak(most, ahead)) {
        }
    }
};

TEST(ChunkPipeline, EveryPieceIsHandedOnWholeAndInOrderNeverTooFarAhead) {
    struct Case {
        std::uint64_t count;
        std::size_t waiting;
        bool slowSink;  // the makers run ahead and must wait for free buffers
        unsigned makers = 1;
    };
    const Case cases[] = {{0, 1, false},    {1, 1, false},      {2, 1, true},    {7, 1, true},
                          {3, 3, false},    {4, 3, true},       {50, 3, true},   {200, 2, false},
                          {0, 2, false, 2}, {1, 2, true, 2},    {9, 2, true, 2}, {300, 4, false, 2},
                          {60, 3, true, 3}, {500, 3, false, 3}, {40, 4, true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " pieces, " << c.waiting << " waiting, "
                                        << c.makers << " makers");
        Seen seen;
        ChunkPipeline(kPieceSize, c.waiting, c.makers)
            .run(
                c.count,
                [&](std::uint64_t index, unsigned char* out) {
                    ++seen.made;
                    seen.noteAhead(index - std::min(index, seen.handedCount.load()));
                    // Makers that finish out of order must still be handed on in order.
                    if (c.makers > 1 && index % 3 == 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    return makePiece(index, out);
                },
                [&](const unsigned char* bytes, std::size_t size) {
                    if (c.slowSink) std::this_thread::sleep_for(std::chrono::microseconds(300));
                    seen.handed.emplace_back(bytes, bytes + size);
                    ++seen.handedCount;
                });
        ASSERT_EQ(seen.handed.size(), c.count);
        for (std::uint64_t i = 0; i < c.count; ++i)
            EXPECT_EQ(seen.handed[i], expectedPiece(i)) << i;
        EXPECT_EQ(seen.made.load(), c.count);
        // The piece being handed on and those waiting each have a buffer of their own.
        EXPECT_LE(seen.mostAhead.load(), c.waiting)
            << "a buffer was refilled before it was handed on";
    }
}

struct MakerFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct SinkFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A pipeline of count pieces that fails on the maker's side at piece failMakingAt, or
// on the sink's at piece failHandingAt (count for neither).
struct FailingRun {
    std::uint64_t count;
    std::uint64_t failMakingAt;
    std::uint64_t failHandingAt;
    unsigned makers = 1;

    void run(Seen& seen, const AtomicFileWriter::Sink& alsoTo = {}) const {
        ChunkPipeline(kPieceSize, 2, makers)
            .run(
                count,
                [&](std::uint64_t index, unsigned char* out) {
                    ++seen.made;
                    if (index == failMakingAt) throw MakerFailed("made " + std::to_string(index));
                    return makePiece(index, out);
                },
                [&](const unsigned char* bytes, std::size_t size) {
                    if (seen.handed.size() == failHandingAt) throw SinkFailed("sink");
                    seen.handed.emplace_back(bytes, bytes + size);
                    if (alsoTo) alsoTo(bytes, size);
                });
    }
};

TEST(ChunkPipeline, AFailureOnEitherSideStopsBothAndPassesThroughAsThrown) {
    struct Case {
        const char* name;
        FailingRun failing;
        bool makerFails;
    };
    const Case cases[] = {
        {"the first piece cannot be made", {10, 0, 10}, true},
        {"a piece midway cannot be made", {10, 5, 10}, true},
        {"the last piece cannot be made", {10, 9, 10}, true},
        {"the first piece cannot be handed on", {10, 10, 0}, false},
        {"a piece midway cannot be handed on", {10, 10, 4}, false},
        {"the last piece cannot be handed on", {10, 10, 9}, false},
        {"two makers, a piece midway cannot be made", {10, 5, 10, 2}, true},
        {"two makers, the first piece cannot be made", {10, 0, 10, 2}, true},
        {"two makers, a piece midway cannot be handed on", {10, 10, 4, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        const std::uint64_t failsAt =
            c.makerFails ? c.failing.failMakingAt : c.failing.failHandingAt;
        if (c.makerFails)
            EXPECT_THROW(c.failing.run(seen), MakerFailed);
        else
            EXPECT_THROW(c.failing.run(seen), SinkFailed);
        // Only whole pieces before the failure were handed on, in order.
        ASSERT_LE(seen.handed.size(), failsAt);
        if (!c.makerFails) {
            ASSERT_EQ(seen.handed.size(), failsAt);
        }
        for (std::uint64_t i = 0; i < seen.handed.size(); ++i)
            EXPECT_EQ(seen.handed[i], expectedPiece(i)) << i;
        // The makers stopped: they made at most the failed piece and the buffers' worth after.
        const std::uint64_t made = seen.made.load();
        EXPECT_LE(made, std::min<std::uint64_t>(c.failing.count, failsAt + 3));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(seen.made.load(), made) << "a maker went on after run returned";
    }
}

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ChunkPipeline, AFileWrittenThroughItIsReplacedWholeOrLeftAsItWas) {
    TableDir dir;
    const std::string target = dir.dir() + "target.bin";
    const std::string before = "the file as it was";
    AtomicFileWriter(target, 0600).replace(before);
    const auto writeThrough = [&](const FailingRun& failing, Seen& seen) {
        AtomicFileWriter(target, 0600).replaceKeepingOpen([&](const AtomicFileWriter::Sink& sink) {
            failing.run(seen, sink);
        });
    };
    struct Case {
        const char* name;
        FailingRun failing;
        bool makerFails;
    };
    const Case cases[] = {
        {"making fails midway", {12, 6, 12}, true},
        {"handing on fails midway", {12, 12, 6}, false},
        {"one of two makers fails midway", {12, 6, 12, 2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        if (c.makerFails)
            EXPECT_THROW(writeThrough(c.failing, seen), MakerFailed);
        else
            EXPECT_THROW(writeThrough(c.failing, seen), SinkFailed);
        EXPECT_EQ(contentsOf(target), before);
        EXPECT_EQ(folderEntries(dir.dir()), std::vector<std::string>{"target.bin"});
    }

    Seen seen;
    writeThrough({12, 12, 12}, seen);
    std::string whole;
    for (std::uint64_t i = 0; i < 12; ++i) {
        const Bytes piece = expectedPiece(i);
        whole.append(piece.begin(), piece.end());
    }
    EXPECT_EQ(contentsOf(target), whole);
    EXPECT_EQ(folderEntries(dir.dir()), std::vector<std::string>{"target.bin"});
}

}  // namespace
