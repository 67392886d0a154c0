/*
 * Turns a few kernel text files into a figure for the memory the process may still claim, and that
 * figure into a planning budget. read_memory_sources does the file access and fills a
 * MemorySources; available_memory only parses those texts, and budget_from_available takes a
 * margin off its answer. A file that cannot be opened travels as an empty string and a number that
 * cannot be read as an empty optional, so a partial set of sources still gives the best answer it
 * can.
 */
#include "memory/available.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

namespace plx {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) return {};
    // Streaming to the end needs no size up front, which matters because files under /proc report
    // a size of 0.
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<uint64_t> parse_number(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit, so " 123 kB" gives 123; a value beyond 64 bits or a
    // text such as "max" gives nothing.
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

// The number after "key" at the start of a line ("key: 123 kB" or "key 123").
std::optional<uint64_t> field(std::string_view text, std::string_view key) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // Advanced before the continues below, so a rejected line cannot be visited twice.
        at = end + 1;
        // A line equal to the bare key is skipped too, which keeps front() below valid.
        if (line.substr(0, key.size()) != key || line.size() == key.size()) continue;
        line.remove_prefix(key.size());
        if (line.front() == ':')
            line.remove_prefix(1);
        else if (line.front() != ' ' && line.front() != '\t')
            continue;
        return parse_number(line);
    }
    return std::nullopt;
}

std::optional<uint64_t> cgroup_room(const MemorySources& s) {
    const std::optional<uint64_t> limit = parse_number(s.cgroup_limit);  // "max" does not parse
    const std::optional<uint64_t> usage = parse_number(s.cgroup_usage);
    // v1 says "no limit" with a huge page-aligned number.
    if (!limit || !usage || *limit >= (uint64_t{1} << 60)) return std::nullopt;
    const uint64_t cache = field(s.cgroup_stat, "inactive_file")
                               .value_or(field(s.cgroup_stat, "total_inactive_file").value_or(0));
    // With limit 1000, usage 700 and cache 200, used is 500 and the room 500. Both subtractions
    // are guarded because unsigned values would wrap to a huge room.
    const uint64_t used = *usage > cache ? *usage - cache : 0;
    return *limit > used ? *limit - used : 0;
}

}  // namespace

std::optional<uint64_t> available_memory(const MemorySources& sources) {
    std::optional<uint64_t> available;
    if (const auto kib = field(sources.meminfo, "MemAvailable")) available = *kib * 1024;
    if (const auto room = cgroup_room(sources)) available = available ? std::min(*available, *room) : *room;
    return available;
}

uint64_t budget_from_available(uint64_t available) {
    // The eighth takes over from the 256 MiB floor at 2 GiB: 4 GiB leaves 3.5 GiB, 1 GiB leaves
    // 768 MiB.
    const uint64_t margin = std::max<uint64_t>(available / 8, uint64_t{256} << 20);
    return available > margin ? available - margin : 0;
}

MemorySources read_memory_sources() {
    MemorySources s;
    s.meminfo = read_file("/proc/meminfo");
    // Lines "0::/path" (v2) and "N:memory:/path" (v1); inside a container's
    // namespace the path may not exist below /sys/fs/cgroup, then the root is ours.
    std::istringstream cgroups(read_file("/proc/self/cgroup"));
    std::string line, v2_path, v1_path;
    bool has_v1 = false;
    while (std::getline(cgroups, line)) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) v2_path = path;
        std::istringstream names(controllers);
        // A v1 line can join controllers, as in "4:cpu,memory:/a", so the names are compared one
        // by one.
        for (std::string name; std::getline(names, name, ',');)
            if (name == "memory") {
                v1_path = path;
                has_v1 = true;
            }
    }
    auto try_folder = [&](const std::string& folder, const char* limit, const char* usage) {
        std::string l = read_file(folder + "/" + limit);
        // The limit file decides whether a folder counts; on failure s is untouched, and on
        // success all three texts come from the same cgroup.
        if (l.empty()) return false;
        s.cgroup_limit = std::move(l);
        s.cgroup_usage = read_file(folder + "/" + usage);
        s.cgroup_stat = read_file(folder + "/memory.stat");
        return true;
    };
    // On a host with both hierarchies mounted, the v1 memory line wins over the v2 path.
    if (has_v1) {
        if (!try_folder("/sys/fs/cgroup/memory" + v1_path, "memory.limit_in_bytes", "memory.usage_in_bytes"))
            try_folder("/sys/fs/cgroup/memory", "memory.limit_in_bytes", "memory.usage_in_bytes");
    } else {
        if (!try_folder("/sys/fs/cgroup" + v2_path, "memory.max", "memory.current"))
            try_folder("/sys/fs/cgroup", "memory.max", "memory.current");
    }
    return s;
}

}  // namespace plx
