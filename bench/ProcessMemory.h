#pragma once

#include <fstream>
#include <string>

namespace bench {

// A figure of /proc/self/status in KiB, such as "VmHWM" (the peak) or "VmRSS"; -1 when
// there is none.
inline long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Starts a new peak: from here on VmHWM counts from the memory now resident.
inline void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace bench
