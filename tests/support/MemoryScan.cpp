/*
 * Searches a process's memory for texts without ever unmasking them: the bytes read are masked and
 * compared with the masked texts. Texts are masked first and handed to add(), whose number is the
 * index of that text's count in what scan() returns. scan() takes the regions from the process's
 * memory map, reads each through its mem file in overlapping pieces, and sifts every position by
 * two bytes, then by eight, then by the rest.
 */
#include "support/MemoryScan.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

namespace {

constexpr std::size_t kBufferSize = 4 << 20;
// kMask in each of the eight bytes, to mask a word in one step. The assertion below keeps the two
// in step.
constexpr std::uint64_t kWordMask = 0xA5A5A5A5A5A5A5A5ULL;
static_assert(MemoryScan::kMask == 0xA5);

// from is the first address, to the one just past the last.
struct Region {
    std::uintptr_t from;
    std::uintptr_t to;
};

std::vector<Region> readableRegions(pid_t pid) {
    std::ifstream maps(pid ? "/proc/" + std::to_string(pid) + "/maps" : "/proc/self/maps");
    if (!maps) throw std::runtime_error("cannot read the process's memory map");
    std::vector<Region> regions;
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, name;
        fields >> range >> perms >> offset >> device >> inode;
        // The name is the rest of the line, as a path may hold spaces. It stays empty for
        // anonymous memory.
        std::getline(fields >> std::ws, name);
        if (perms.size() < 2 || perms[0] != 'r') continue;
        if (name == "[vvar]" || name == "[vsyscall]" || name == "[vdso]") continue;
        // Read-only file mappings: the program's and the libraries' code and constants.
        if (!name.empty() && name[0] == '/' && perms[1] != 'w') continue;
        // The range is two hex addresses with a dash between them, without 0x, hence base 16.
        const auto dash = range.find('-');
        regions.push_back({std::stoull(range.substr(0, dash), nullptr, 16),
                           std::stoull(range.substr(dash + 1), nullptr, 16)});
    }
    return regions;
}

std::uint64_t wordAt(const unsigned char* at) {
    std::uint64_t word;
    // Copied, since the address need not be aligned for a 64-bit read.
    std::memcpy(&word, at, sizeof word);
    return word;
}

}  // namespace

std::string MemoryScan::masked(std::string_view plain) {
    std::string out(plain);
    for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ kMask);
    return out;
}

std::string MemoryScan::maskedUtf16(std::string_view plain) {
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no UTF-16 converter");
    // No UTF-8 byte needs more than two bytes in UTF-16: one to three bytes become two, four
    // become four. The string is then cut to what was written.
    std::string out(plain.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(plain.data());
    std::size_t inLeft = plain.size();
    char* to = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error("not UTF-8");
    out.resize(out.size() - outLeft);
    // Masked in place, which overwrites the plain UTF-16 form built here.
    for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ kMask);
    return out;
}

int MemoryScan::add(std::string maskedText) {
    // scan() reads the first eight bytes of each text unchecked, so a shorter one must not get in.
    if (maskedText.size() < kShortest) return -1;
    texts_.push_back(std::move(maskedText));
    return static_cast<int>(texts_.size() - 1);
}

bool MemoryScan::canRead(pid_t pid) {
    const std::string memPath = pid ? "/proc/" + std::to_string(pid) + "/mem" : "/proc/self/mem";
    const int fd = ::open(memPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::vector<int> MemoryScan::scan(pid_t pid) const {
    std::vector<int> found(texts_.size(), 0);
    // Texts by their first eight bytes, masked.
    std::unordered_map<std::uint64_t, std::vector<int>> byStart;
    // One flag for each pair of plain bytes, the first byte low: a text starting with ab sets
    // 0x6261. This cheap test spares most positions the map lookup.
    std::vector<bool> firstPair(1 << 16, false);
    std::size_t longest = kShortest;
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        const auto* text = reinterpret_cast<const unsigned char*>(texts_[i].data());
        byStart[wordAt(text)].push_back(static_cast<int>(i));
        firstPair[(text[0] ^ kMask) | (text[1] ^ kMask) << 8] = true;
        longest = std::max(longest, texts_[i].size());
    }

    const std::string memPath = pid ? "/proc/" + std::to_string(pid) + "/mem" : "/proc/self/mem";
    const int fd = ::open(memPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + memPath);
    // A mapping apart from the heap: a scan of the own process skips the region that holds the
    // buffer, and texts on the heap must not be skipped with it.
    auto* buffer = static_cast<unsigned char*>(
        ::mmap(nullptr, kBufferSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (buffer == MAP_FAILED) {
        ::close(fd);
        throw std::runtime_error("no memory for the scan");
    }
    const auto ownFrom = reinterpret_cast<std::uintptr_t>(buffer);
    const auto ownTo = ownFrom + kBufferSize;

    for (const Region& region : readableRegions(pid)) {
        if (!pid && region.from < ownTo && region.to > ownFrom) continue;
        // Read in pieces that overlap by a text's length, so none is cut in two.
        for (std::uintptr_t at = region.from; at < region.to;) {
            const std::size_t want = std::min<std::uintptr_t>(kBufferSize, region.to - at);
            const ssize_t got = ::pread(fd, buffer, want, static_cast<off_t>(at));
            // The next page starts after the low 12 bits are filled: from 0x1234, 0x1FFF + 1 gives
            // 0x2000.
            if (got <= 0) {
                // A page that cannot be read: go on after it.
                at = (at | 4095) + 1;
                continue;
            }
            const auto n = static_cast<std::size_t>(got);
            // A text starting in the last bytes of a piece may be cut: those starts are
            // looked at in the next piece, which reads them again.
            const bool lastPiece = at + n >= region.to || n <= longest;
            // With n 100 and longest 20 the starts are 0 to 80. A text at 80 ends at 99 and still
            // fits, and the next piece begins at 81, so no start is looked at twice.
            const std::size_t starts = lastPiece ? n : n - longest + 1;
            for (std::size_t i = 0; i < starts && i + kShortest <= n; ++i) {
                if (!firstPair[buffer[i] | buffer[i + 1] << 8]) continue;
                // The map's keys are masked, so the word from memory is masked to match.
                const auto hit = byStart.find(wordAt(buffer + i) ^ kWordMask);
                if (hit == byStart.end()) continue;
                for (int t : hit->second) {
                    const std::string& text = texts_[static_cast<std::size_t>(t)];
                    // The text would run past the bytes read.
                    if (i + text.size() > n) continue;
                    bool same = true;
                    // The first eight bytes already matched through the map.
                    for (std::size_t k = kShortest; k < text.size() && same; ++k)
                        same = (buffer[i + k] ^ kMask) == static_cast<unsigned char>(text[k]);
                    if (same) ++found[static_cast<std::size_t>(t)];
                }
            }
            if (lastPiece) break;
            at += starts;
        }
        // explicit_bzero, as the compiler may drop a plain memset of memory that is not read
        // again.
        explicit_bzero(buffer, kBufferSize);
    }
    ::munmap(buffer, kBufferSize);
    ::close(fd);
    return found;
}
