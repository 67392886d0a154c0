// This process's resident memory, from /proc/self/status.
#pragma once

#include <cstring>
#include <fstream>
#include <string>

namespace bench {

// A size field of /proc/self/status in MiB: "VmRSS" now, "VmHWM" the peak.
inline double statusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::stod(line.substr(n + 1)) / 1024.0;
    return 0;
}

}  // namespace bench
