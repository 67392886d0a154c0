// The memory a process can still take: the kernel's MemAvailable, and the
// room its memory cgroup leaves under its limit where there is one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plx {

// The texts the answer is read from; an empty text is a file that is not there.
struct MemorySources {
    std::string meminfo;       // /proc/meminfo
    std::string cgroup_limit;  // memory.max (v2) or memory.limit_in_bytes (v1)
    std::string cgroup_usage;  // memory.current (v2) or memory.usage_in_bytes (v1)
    std::string cgroup_stat;   // memory.stat: page cache that can be reclaimed is room too
};

// The smaller of MemAvailable and limit - (usage - reclaimable cache);
// nothing when neither can be read. A limit of "max" or one beyond the
// machine counts as no limit.
std::optional<uint64_t> available_memory(const MemorySources& sources);

// What a trace may plan on out of `available`: it less a safety margin of an
// eighth, at least 256 MiB (0 when that is all there is).
uint64_t budget_from_available(uint64_t available);

// The sources of this process: /proc/meminfo and its memory cgroup (v2, or
// v1's memory controller), looked up through /proc/self/cgroup.
MemorySources read_memory_sources();

}  // namespace plx
