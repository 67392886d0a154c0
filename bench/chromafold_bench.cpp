// Speed of the chromafold library on a large synthetic image: colour
// clustering of a 4092 x 4092 sheet of soft-edged discs, and the outline,
// smoothing and spline of one large disc. Also the colour clustering of the
// corpus's large sheet as the colour front end runs it with the engine's
// defaults, with the time of each stage as counters, and the masks of its
// finished clusters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>

#include "CorpusImages.h"
#include "chromafold/clusters.h"
#include "chromafold/color_clusters/runner.h"
#include "chromafold/path/simplify.h"
#include "chromafold/path/smooth.h"
#include "chromafold/path/spline.h"
#include "frontend/cluster_frontend.h"

namespace {

using namespace chromafold;

// Discs of random colours with one-pixel blended rims on white, on a grid
// (about 4000 of them), like a sheet of icons.
image::format::Rgba8Image disc_sheet(uint64_t size) {
    image::format::Rgba8Image im;
    im.width = im.height = size;
    im.pixels.assign(size * size * 4, 255);
    std::mt19937 rng(7);
    const int cell = 64;
    for (uint64_t cy = 0; cy + cell <= size; cy += cell)
        for (uint64_t cx = 0; cx + cell <= size; cx += cell) {
            const double r = 12 + rng() % 18;
            const uint8_t col[3] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                    static_cast<uint8_t>(rng())};
            for (int y = 0; y < cell; ++y)
                for (int x = 0; x < cell; ++x) {
                    const double d = std::hypot(x - cell / 2 + 0.5, y - cell / 2 + 0.5);
                    const double cover = std::clamp(r - d + 0.5, 0.0, 1.0);
                    uint8_t* p = im.pixels.data() + ((cy + y) * size + cx + x) * 4;
                    for (int c = 0; c < 3; ++c)
                        p[c] = static_cast<uint8_t>(std::lround(255 * (1 - cover) + col[c] * cover));
                }
        }
    return im;
}

void BM_ColorClustering4092(benchmark::State& state) {
    const image::format::Rgba8Image sheet = disc_sheet(4092);
    for (auto _ : state) {
        color_clusters::Builder b;
        b.max_area = sheet.width * sheet.height;
        b.from(sheet);
        b.is_same_color_a = 2;
        b.min_area = 16;
        b.layer_difference = 16;
        color_clusters::Runner r = color_clusters::builder::start(std::move(b));
        while (r.stage() != 3) r.tick();
        benchmark::DoNotOptimize(std::move(r).result().output().size());
    }
}
BENCHMARK(BM_ColorClustering4092)->Unit(benchmark::kMillisecond);

const shapewell::ImageRecord& corpus_sheet() {
    static const shapewell::ImageRecord record = [] {
        bench::Image im = bench::sheet();
        return shapewell::ImageRecord{std::move(im.rgba), im.width, im.height};
    }();
    return record;
}

// Default colour settings: speckle area 16, two bits dropped, layer
// difference 16, set up as the front end sets them up.
void BM_SheetClustering(benchmark::State& state) {
    const shapewell::ImageRecord& sheet = corpus_sheet();
    using Clock = std::chrono::steady_clock;
    double pixels_ms = 0, groups_ms = 0;
    for (auto _ : state) {
        auto prepared = shapewell::frontend::cluster_runner(sheet, 16, 2, 16);
        if (!prepared) {
            state.SkipWithError("the sheet cannot be clustered");
            break;
        }
        color_clusters::Runner r = prepared.take();
        const auto t0 = Clock::now();
        while (r.stage() == 1) r.tick();
        const auto t1 = Clock::now();
        while (r.stage() != 3) r.tick();
        const auto t2 = Clock::now();
        pixels_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        groups_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
        benchmark::DoNotOptimize(std::move(r).result().output().size());
    }
    state.counters["pixels_ms"] = pixels_ms;
    state.counters["groups_ms"] = groups_ms;
}
BENCHMARK(BM_SheetClustering)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SheetClusterFrontend(benchmark::State& state) {
    const shapewell::ImageRecord& sheet = corpus_sheet();
    shapewell::frontend::ClusterFrontend frontend(16, 2, 16);
    for (auto _ : state) benchmark::DoNotOptimize(frontend.segment(sheet).value().regions.size());
}
BENCHMARK(BM_SheetClusterFrontend)->Unit(benchmark::kMillisecond)->Iterations(1);

// The front end's last step alone: the mask of every finished cluster of
// the sheet, as the region list is built from them.
void BM_SheetClusterMasks(benchmark::State& state) {
    auto prepared = shapewell::frontend::cluster_runner(corpus_sheet(), 16, 2, 16);
    if (!prepared) {
        state.SkipWithError("the sheet cannot be clustered");
        return;
    }
    color_clusters::Runner r = prepared.take();
    while (r.stage() != 3) r.tick();
    const color_clusters::ClusterContainer done = std::move(r).result();
    for (auto _ : state) {
        uint64_t words = 0;
        for (auto it = done.output().rbegin(); it != done.output().rend(); ++it) {
            Rect rect;
            words += done.mask(*it, rect).words().size();
        }
        benchmark::DoNotOptimize(words);
    }
}
BENCHMARK(BM_SheetClusterMasks)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DiscOutlineToSpline(benchmark::State& state) {
    const uint64_t size = 4000;
    BinaryImage disc(size, size);
    for (uint64_t y = 0; y < size; ++y)
        for (uint64_t x = 0; x < size; ++x)
            if (std::hypot(x - size / 2.0, y - size / 2.0) < size / 2.0 - 2) disc.set(x, y);
    for (auto _ : state) {
        const auto rings = clusters::cluster_outlines(disc, true);
        const auto smooth = path::smooth::smooth_path(rings.front(), 1.0471975511965976, 4.0, 10);
        benchmark::DoNotOptimize(path::spline::path_to_spline(smooth, 0.7853981633974483).curve_count());
    }
}
BENCHMARK(BM_DiscOutlineToSpline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
