#pragma once

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchTable.h"
#include "container/ChunkPipeline.h"
#include "container/ContainerFormat.h"
#include "container/FileHandle.h"
#include "container/SealedBlocks.h"
#include "container/SealedFile.h"

namespace bench {

inline  // The floor of an unlock: the file's bytes read into a buffer and its blocks opened into
        // one buffer, both faulted in beforehand, nothing else, on as many threads as the unlock
        // uses.
    double
    readAndDecryptAlone(const std::string& path, const ContainerKey& key) {
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
    std::vector<unsigned char> sealed(size, 1);
    const FileHandle file = FileHandle::openToRead(path);
    std::vector<unsigned char> image(size, 1);
    std::atomic<bool> ok{true};
    const auto start = Clock::now();
    {
        ok = file.readAt(path, 0, sealed.data(), size) == size;
        const container::Header header = SealedFile::check(path, sealed.data(), size);
        if (!container::inBlocks(header.version)) {
            std::fprintf(stderr, "reference decryption: not a file in blocks\n");
            return 0;
        }
        container::HeaderBytes head{};
        std::copy_n(sealed.begin(), head.size(), head.begin());
        const SealedFile::Source inMemory = [&](std::uint64_t offset, unsigned char* out,
                                                std::size_t n) -> std::size_t {
            if (offset >= size) return 0;
            const std::size_t take = std::min<std::uint64_t>(n, size - offset);
            std::copy_n(sealed.data() + offset, take, out);
            return take;
        };
        std::vector<unsigned char> table;
        if (header.version == container::kVersion4) {
            auto read = sealedblocks::readTable(key, head, header, inMemory);
            if (!read)
                ok = false;
            else
                table = std::move(*read);
        }
        const std::uint64_t blocks = ok ? container::blockCount(header.imageSize) : 0;
        const unsigned threads = ChunkPipeline::workers();
        const auto openRange = [&](std::uint64_t from, std::uint64_t to) {
            for (std::uint64_t i = from; i < to; ++i) {
                const std::size_t plain = sealedblocks::plainSize(header.imageSize, i);
                if (!sealedblocks::open(
                        key, head, header, i,
                        sealed.data() + sealedblocks::offsetOf(header.version, i), plain,
                        image.data() + i * container::kBlockSize,
                        table.empty() ? nullptr : table.data() + i * container::kEntrySize))
                    ok = false;
            }
        };
        std::vector<std::thread> others;
        for (unsigned t = 1; t < threads; ++t)
            others.emplace_back(openRange, blocks * t / threads, blocks * (t + 1) / threads);
        openRange(0, blocks / threads);
        for (std::thread& other : others) other.join();
    }
    const double ms = msSince(start);
    if (!ok) std::fprintf(stderr, "reference decryption failed\n");
    sodium_memzero(image.data(), image.size());
    return ms;
}

}  // namespace bench
