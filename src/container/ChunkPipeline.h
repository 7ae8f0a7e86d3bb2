#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "files/AtomicFileWriter.h"

// Makes numbered pieces on other threads while the calling thread hands the finished ones
// to a sink, in order: a save seals the next chunks while the previous ones are written.
// Pieces that depend on each other are made on one thread, independent ones on several.
// At most a few pieces wait between the two sides, in buffers wiped when done.
class ChunkPipeline {
  public:
    // Fills out (room for the pipeline's piece size) with piece index; returns its length.
    // With one maker it runs on one thread, one piece at a time, in order; with more,
    // on as many threads at once, each on its own piece.
    using Fill = std::function<std::size_t(std::uint64_t index, unsigned char* out)>;

    // pieceSize is the most a piece may take; waiting is how many pieces may be made ahead
    // of the one being handed on (at least 1, and raised to makers).
    ChunkPipeline(std::size_t pieceSize, std::size_t waiting, unsigned makers = 1);

    // How many threads independent pieces are best made on here: the processors there
    // are, within reason.
    static unsigned workers();

    // Hands pieces 0 to count - 1 to sink. An exception of fill or of sink stops both
    // sides: no piece after it is handed on, the makers have ended when it passes
    // through, and it is thrown as it was.
    void run(std::uint64_t count, const Fill& fill, const AtomicFileWriter::Sink& sink) const;

  private:
    std::size_t pieceSize_;
    std::size_t waiting_;
    unsigned makers_;
};
