// Watershed and threshold front ends on a 4092 x 4092 image: the basins
// (computed once per session), one segmentation from kept basins, and the
// adaptive threshold.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "frontend/threshold_frontend.h"
#include "frontend/watershed/basins.h"
#include "frontend/watershed/segment.h"

namespace {

using namespace shapewell;

// Blocks of flat colour with a diagonal ramp and a little noise.
const ImageRecord& test_image() {
    // Built on the first call and kept for the life of the process, so every benchmark works on
    // the same pixels.
    static const ImageRecord image = [] {
        ImageRecord img;
        img.width = 4092;
        img.height = 4092;
        img.pixels.resize(img.width * img.height * 4);
        // The fixed seed gives the same noise on every run; it must not be zero, since the
        // xorshift steps below would then yield only zeros.
        uint64_t s = 88172645463325252ull;
        for (uint64_t y = 0; y < img.height; ++y)
            for (uint64_t x = 0; x < img.width; ++x) {
                s ^= s << 13;
                s ^= s >> 7;
                s ^= s << 17;
                uint8_t* p = img.pixels.data() + (y * img.width + x) * 4;
                // Blocks are 200 wide and 150 high, in five levels from 0 to 200: at x = 450, y =
                // 320 the sum is 2 + 2 = 4, so v is 200.
                const int v = static_cast<int>((x / 200 + y / 150) % 5) * 50;
                const int noise = static_cast<int>(s % 4);
                p[0] = static_cast<uint8_t>(std::min(255, v + noise));
                p[1] = static_cast<uint8_t>((x * y / 4000) % 256);
                // The clamp matters here: where v is 0, noise of 3 would give 258 and wrap to 2 in
                // a byte.
                p[2] = static_cast<uint8_t>(std::min(255, 255 - v + noise));
                p[3] = 255;
            }
        return img;
    }();
    return image;
}

void BM_ComputeBasins(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(frontend::watershed::compute_basins(test_image()));
}
// The fixed count replaces the library's own choice of how often to repeat.
BENCHMARK(BM_ComputeBasins)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SegmentKeptBasins(benchmark::State& state) {
    // Computed before the loop, so the time covers segmentation alone.
    const auto basins = frontend::watershed::compute_basins(test_image());
    for (auto _ : state)
        benchmark::DoNotOptimize(frontend::watershed::segment_basins(
            basins.value(), test_image(), static_cast<uint32_t>(state.range(0)), 16, 16));
}
// Each Arg reaches segment_basins as its third argument through state.range(0).
BENCHMARK(BM_SegmentKeptBasins)->Arg(128)->Arg(255)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_AdaptiveThreshold(benchmark::State& state) {
    frontend::ThresholdFrontend fe(frontend::ThresholdMode::adaptive(0, 15), 16);
    for (auto _ : state) benchmark::DoNotOptimize(fe.segment(test_image()));
}
BENCHMARK(BM_AdaptiveThreshold)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
