// Engine speed and memory on the corpus: every folder and the large sheet,
// in the main configurations and on every segmentation road. Each case runs
// in a child process of its own, so its memory peak is its own: the child
// loads the images, then traces each on a fresh session (no caches).
// Counters: the engine's memory estimate for the case's largest image
// (est_MiB) next to the measured peak growth of the traces (peak_MiB, the
// process's peak resident memory while tracing less what it held before),
// est_ok (1 when the estimate is at or above the peak) and traces failed.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "CorpusImages.h"

namespace {

struct Outcome {
    double seconds = 0;
    double estimateBytes = 0;
    double peakBytes = 0;
    int failed = 0;
    int images = 0;
};

// The line-art icons tiled 8 x 8 into one 4096 x 4096 sheet: thin strokes
// over a large image, unlike the emoji sheet's filled shapes.
bench::Image lineArtSheet() {
    const std::vector<bench::Image> icons = bench::folder("lineart512");
    bench::Image sheet;
    sheet.name = "lineart-sheet-4096";
    sheet.width = sheet.height = 4096;
    sheet.rgba.assign(size_t(sheet.width) * sheet.height * 4, 255);
    if (icons.empty()) return sheet;
    for (uint32_t tile = 0; tile < 64; ++tile) {
        const bench::Image& icon = icons[tile % icons.size()];
        const uint32_t x0 = (tile % 8) * 512, y0 = (tile / 8) * 512;
        for (uint32_t y = 0; y < std::min(icon.height, 512u); ++y)
            std::memcpy(sheet.rgba.data() + ((size_t(y0) + y) * sheet.width + x0) * 4,
                        icon.rgba.data() + size_t(y) * icon.width * 4,
                        size_t(std::min(icon.width, 512u)) * 4);
    }
    return sheet;
}

std::vector<bench::Image> images(const std::string& set) {
    if (set == "large") return {bench::sheet()};
    if (set == "lineart-large") return {lineArtSheet()};
    return bench::folder(set.c_str());
}

// A field of /proc/self/status in bytes (VmRSS, VmHWM).
double statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::stod(line.substr(n + 1)) * 1024.0;
    return 0;
}

// Resets the process's peak resident size to what it holds now.
bool resetPeak() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return bool(refs);
}

// Runs in the child: load, forget the loading's spare memory, trace.
Outcome runCase(const std::string& set, const PLXConfig& config) {
    Outcome out;
    const std::vector<bench::Image> set_images = images(set);
    out.images = int(set_images.size());
    for (const bench::Image& im : set_images)
        out.estimateBytes =
            std::max(out.estimateBytes, double(plx_estimate_memory(im.width, im.height, &config)));
    malloc_trim(0);
    if (!resetPeak()) out.peakBytes = -1;
    const double before = statusBytes("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    for (const bench::Image& im : set_images) {
        std::string err;
        const std::string svg = bench::trace(im, config, &err);
        if (svg.empty()) ++out.failed;
        benchmark::DoNotOptimize(svg.size());
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (out.peakBytes == 0) out.peakBytes = statusBytes("VmHWM") - before;
    return out;
}

// runCase in a forked child; nullopt when the child did not report.
std::optional<Outcome> runInChild(const std::string& set, const PLXConfig& config) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
        const Outcome out = runCase(set, config);
        const ssize_t written = ::write(fds[1], &out, sizeof out);
        _exit(written == ssize_t(sizeof out) ? 0 : 1);
    }
    ::close(fds[1]);
    Outcome out;
    const ssize_t got = ::read(fds[0], &out, sizeof out);
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != ssize_t(sizeof out) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

void traceSet(benchmark::State& state, const std::string& set, const PLXConfig& config) {
    Outcome last;
    for (auto _ : state) {
        const std::optional<Outcome> out = runInChild(set, config);
        if (!out) {
            state.SkipWithError("the case's child process failed");
            return;
        }
        state.SetIterationTime(out->seconds);
        last = *out;
    }
    constexpr double kMiB = 1024.0 * 1024.0;
    state.counters["images"] = last.images;
    state.counters["failed"] = last.failed;
    state.counters["est_MiB"] = last.estimateBytes / kMiB;
    state.counters["peak_MiB"] = last.peakBytes / kMiB;
    state.counters["est_ok"] = last.estimateBytes >= last.peakBytes ? 1 : 0;
}

// The main configurations plus every road the memory estimate tells apart.
std::vector<bench::Config> cases() {
    std::vector<bench::Config> out = bench::configurations();
    auto variant = [&](const char* name, const char* from, auto change) {
        for (const bench::Config& c : bench::configurations())
            if (std::strcmp(c.name, from) == 0) {
                bench::Config v{name, c.config};
                change(v.config);
                out.push_back(v);
            }
    };
    variant("colour-flat", "colour", [](PLXConfig& c) { c.fit_gradients = 0; });
    variant("cutout-flat", "cutout", [](PLXConfig& c) { c.fit_gradients = 0; });
    variant("bw-cutout", "bw", [](PLXConfig& c) { c.hierarchical = 1; });
    variant("watershed-cutout", "watershed", [](PLXConfig& c) { c.hierarchical = 1; });
    variant("clean-cutout", "clean", [](PLXConfig& c) { c.hierarchical = 1; });
    variant("colour-upscale2", "colour", [](PLXConfig& c) { c.upscale = 2.0; });
    variant("bw-upscale2", "bw", [](PLXConfig& c) { c.upscale = 2.0; });
    variant("colour-denoise", "colour", [](PLXConfig& c) { c.denoise = 1; });
    return out;
}

const int registered = [] {
    for (const std::string set : {"emoji64", "lineart512", "large", "lineart-large"})
        for (const bench::Config& c : cases()) {
            const std::string name = "Trace/" + set + "/" + c.name;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [set, c](benchmark::State& s) { traceSet(s, set, c.config); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(set.ends_with("large") ? 1 : 3);
        }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
