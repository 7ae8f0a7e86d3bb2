#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Counts the copies of given texts in a process's readable memory (its own or another's,
// through /proc/PID/mem). The texts are held masked (each byte XOR kMask), so that the
// scanning process holds no copy of its own to find; the read buffer is left out of a
// scan of the own process and wiped after each region.
class MemoryScan {
  public:
    static constexpr unsigned char kMask = 0xA5;
    // Texts shorter than this would match by chance.
    static constexpr std::size_t kShortest = 8;

    static std::string masked(std::string_view plain);
    // The UTF-16LE form of UTF-8 text, masked: the toolkit keeps its strings so.
    static std::string maskedUtf16(std::string_view plain);

    // Adds a masked text to look for; returns its number. Ignored (returns -1) when
    // shorter than kShortest.
    int add(std::string maskedText);
    std::size_t size() const { return texts_.size(); }

    // Whether this process may read the memory of process pid.
    static bool canRead(pid_t pid);

    // Copies of each text found, by number. pid 0 scans this process. Mapped files that
    // cannot be written are left out: they hold what the program was built with.
    std::vector<int> scan(pid_t pid = 0) const;

  private:
    std::vector<std::string> texts_;
};
