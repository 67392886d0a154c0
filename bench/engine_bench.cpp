// Engine speed on the corpus: every folder and the large sheet, in the main
// configurations. Each iteration traces on a fresh session (no caches).
// Counters: peak resident memory of the process (MiB) and traces failed.
#include <benchmark/benchmark.h>

#include <map>

#include "CorpusImages.h"

namespace {

const std::vector<bench::Image>& corpus(const std::string& set) {
    static std::map<std::string, std::vector<bench::Image>> cache;
    auto it = cache.find(set);
    if (it == cache.end()) {
        std::vector<bench::Image> images =
            set == "large" ? std::vector<bench::Image>{bench::sheet()} : bench::folder(set.c_str());
        it = cache.emplace(set, std::move(images)).first;
    }
    return it->second;
}

void traceSet(benchmark::State& state, const std::string& set, const bench::Config& config) {
    const auto& images = corpus(set);
    int failed = 0;
    for (auto _ : state) {
        failed = 0;
        for (const bench::Image& im : images) {
            std::string err;
            const std::string svg = bench::trace(im, config.config, &err);
            if (svg.empty()) ++failed;
            benchmark::DoNotOptimize(svg.size());
        }
    }
    state.counters["images"] = double(images.size());
    state.counters["failed"] = failed;
    state.counters["peak_MiB"] = bench::peak_rss_mib();
}

const int registered = [] {
    for (const std::string set : {"emoji64", "lineart512", "large"})
        for (const bench::Config& c : bench::configurations()) {
            const std::string name = "Trace/" + set + "/" + c.name;
            benchmark::RegisterBenchmark(name.c_str(), [set, c](benchmark::State& s) { traceSet(s, set, c); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(set == "large" ? 1 : 3);
        }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
