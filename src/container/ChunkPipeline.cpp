#include "container/ChunkPipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "memory/SecretMemory.h"

namespace {

// What the two sides share: the buffers, how far each side is, and whether either stopped.
class Handoff {
  public:
    // The buffers are one block, faulted in a huge page at a time where the kernel
    // offers them: a save makes them anew and small pages cost a fault each.
    Handoff(std::size_t pieceSize, std::size_t slots)
        : pieceSize_(pieceSize),
          slots_(slots),
          buffers_(static_cast<unsigned char*>(
              SecretMemory::allocate(std::max(pieceSize * slots, SecretMemory::kOneHugePage)))),
          lengths_(slots, 0),
          made_(slots, 0) {
        if (!buffers_) throw std::bad_alloc();
    }
    // Wiped as it goes.
    ~Handoff() { SecretMemory::release(buffers_); }
    Handoff(const Handoff&) = delete;
    Handoff& operator=(const Handoff&) = delete;

    // A maker's loop: takes the next piece and fills it once its buffer is free.
    void make(std::uint64_t count, const ChunkPipeline::Fill& fill) {
        try {
            for (;;) {
                std::uint64_t index = 0;
                {
                    std::unique_lock lock(mutex_);
                    if (stopped_ || next_ >= count) return;
                    index = next_++;
                    // Piece index takes the buffer of the piece slots_ before it.
                    changed_.wait(lock, [&] { return stopped_ || index < handed_ + slots_; });
                    if (stopped_) return;
                }
                // Only this maker touches the buffer until the piece is marked made.
                const std::size_t slot = index % slots_;
                const std::size_t length = fill(index, buffer(slot));
                std::lock_guard lock(mutex_);
                lengths_[slot] = length;
                made_[slot] = index + 1;
                changed_.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
            stopped_ = true;
            changed_.notify_all();
        }
    }

    // The calling thread's loop: hands each piece on as soon as it is made.
    void handOn(std::uint64_t count, const AtomicFileWriter::Sink& sink) {
        for (std::uint64_t index = 0; index < count; ++index) {
            const std::size_t slot = index % slots_;
            std::size_t length = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return failure_ || made_[slot] == index + 1; });
                if (failure_) std::rethrow_exception(failure_);
                length = lengths_[slot];
            }
            sink(buffer(slot), length);
            std::lock_guard lock(mutex_);
            ++handed_;
            changed_.notify_all();
        }
    }

    // Lets the makers end early, whatever they wait for.
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

  private:
    unsigned char* buffer(std::size_t slot) { return buffers_ + slot * pieceSize_; }

    std::size_t pieceSize_;
    std::size_t slots_;
    unsigned char* buffers_;
    std::vector<std::size_t> lengths_;
    // Per buffer, one more than the index of the piece last made in it.
    std::vector<std::uint64_t> made_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t next_ = 0;
    std::uint64_t handed_ = 0;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

}  // namespace

ChunkPipeline::ChunkPipeline(std::size_t pieceSize, std::size_t waiting, unsigned makers)
    : pieceSize_(pieceSize),
      waiting_(std::max<std::size_t>({waiting, 1, makers})),
      makers_(std::max(makers, 1U)) {}

unsigned ChunkPipeline::workers() {
    return std::clamp(std::thread::hardware_concurrency(), 1U, 4U);
}

void ChunkPipeline::run(std::uint64_t count, const Fill& fill,
                        const AtomicFileWriter::Sink& sink) const {
    // A buffer for the piece being handed on, and one for each waiting behind it.
    Handoff handoff(pieceSize_, waiting_ + 1);
    std::vector<std::thread> makers;
    const auto joinAll = [&] {
        for (std::thread& maker : makers) maker.join();
    };
    try {
        for (unsigned i = 0; i < makers_; ++i)
            makers.emplace_back([&] { handoff.make(count, fill); });
        handoff.handOn(count, sink);
    } catch (...) {
        handoff.stop();
        joinAll();
        throw;
    }
    joinAll();
}
