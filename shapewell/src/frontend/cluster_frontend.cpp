#include "frontend/cluster_frontend.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "chromafold/color_clusters/builder.h"
#include "chromafold/color_clusters/container.h"
#include "chromafold/color_clusters/runner.h"
#include "frontend/image_limits.h"
#include "frontend/watershed/probe.h"

namespace shapewell::frontend {
namespace {

namespace cc = chromafold::color_clusters;

constexpr uint8_t kFrontendStage = 0;
constexpr uint32_t kBatchSize = 25600;

constexpr size_t kSaturatedCount = 6;
constexpr std::array<Rgba, kSaturatedCount> kSaturated{{{255, 0, 0, 255},
                                                        {0, 255, 0, 255},
                                                        {0, 0, 255, 255},
                                                        {255, 255, 0, 255},
                                                        {0, 255, 255, 255},
                                                        {255, 0, 255, 255}}};
// used_candidates() looks saturated colours up only for pixels whose
// channels are all 0 or 255.
constexpr bool pure_channel(uint8_t v) {
    return v == 0 || v == 255;
}
static_assert(std::all_of(kSaturated.begin(), kSaturated.end(), [](const Rgba& c) {
    return pure_channel(c.r) && pure_channel(c.g) && pure_channel(c.b);
}));
constexpr uint32_t kGridStep = 37;
constexpr uint32_t kGridLevels = 7;  // 0, 37, .., 222
constexpr size_t kCandidateCount = kSaturatedCount + kGridLevels * kGridLevels * kGridLevels;

Rgba candidate(size_t i) {
    if (i < kSaturatedCount) return kSaturated[i];
    const size_t g = i - kSaturatedCount;
    const auto level = [](size_t v) { return static_cast<uint8_t>(v * kGridStep); };
    return Rgba{level(g / (kGridLevels * kGridLevels)), level(g / kGridLevels % kGridLevels),
                level(g % kGridLevels), 255};
}

// Grid index of a channel value, or kGridLevels when it is off the grid.
uint32_t grid_level(uint8_t v) {
    return v % kGridStep == 0 && v / kGridStep < kGridLevels ? v / kGridStep : kGridLevels;
}

// Sixteen pixels, as four vectors of four.
constexpr uint64_t kBlockPixels = 16;
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Words4 = uint32_t __attribute__((vector_size(16)));

// Whether some pixel of the block has red, green and blue each a grid level
// or 255, as the per-channel test below decides.
bool block_may_hold_candidate(const uint8_t* block) {
    Words4 any{};
    for (uint64_t q = 0; q < kBlockPixels / 4; ++q) {
        Bytes16 v;
        std::memcpy(&v, block + 16 * q, sizeof v);
        Bytes16 hit = v == 255;
        for (uint32_t level = 0; level < kGridLevels; ++level)
            hit |= v == static_cast<uint8_t>(level * kGridStep);
        Words4 w;
        std::memcpy(&w, &hit, sizeof w);
        // Byte 0 of each pixel's word: red, green and blue all hit.
        any |= w & (w >> 8) & (w >> 16) & 0xFFu;
    }
    return (any[0] | any[1] | any[2] | any[3]) != 0;
}

// Marks every candidate some pixel has as its colour. One pass over the
// image gives the same answer as one scan per candidate.
std::bitset<kCandidateCount> used_candidates(const ImageRecord& image) {
    std::array<uint8_t, 256> level{};
    for (uint32_t v = 0; v < 256; ++v) level[v] = static_cast<uint8_t>(grid_level(static_cast<uint8_t>(v)));
    std::bitset<kCandidateCount> used;
    size_t unused = kCandidateCount;
    auto mark = [&](size_t k) {
        if (used.test(k)) return;
        used.set(k);
        --unused;
    };
    // Only a pixel whose three channels are each a grid level or 255 can
    // have a candidate's colour; one such test per channel passes over the
    // rest (nearly every pixel of a picture) without a hard-to-guess branch.
    std::array<uint8_t, 256> may{};
    for (uint32_t v = 0; v < 256; ++v) may[v] = level[v] < kGridLevels || v == 255 ? 1 : 0;
    const uint64_t n = image.width * image.height;
    const uint8_t* const pixels = image.pixels.data();
    uint32_t before = 0;
    bool marked = false;
    for (uint64_t i = 0; i < n; ++i) {
        // Blocks without a pixel that may be a candidate are passed over
        // with a few vector compares instead of a lookup per channel.
        if (i % kBlockPixels == 0 && i + kBlockPixels <= n && !block_may_hold_candidate(pixels + 4 * i)) {
            i += kBlockPixels - 1;
            continue;
        }
        const uint8_t* const p = pixels + 4 * i;
        if ((may[p[0]] & may[p[1]] & may[p[2]]) == 0) continue;
        // A pixel of the colour marked last marks nothing new.
        const uint32_t rgb = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
        if (marked && rgb == before) continue;
        before = rgb;
        marked = true;
        const uint8_t r = p[0], g = p[1], b = p[2];
        const uint32_t lr = level[r], lg = level[g], lb = level[b];
        if (lr < kGridLevels && lg < kGridLevels && lb < kGridLevels)
            mark(kSaturatedCount + (lr * kGridLevels + lg) * kGridLevels + lb);
        // Only channels of 0 and 255 make a saturated colour.
        if (pure_channel(r) && pure_channel(g) && pure_channel(b))
            for (size_t k = 0; k < kSaturatedCount; ++k)
                if (kSaturated[k].r == r && kSaturated[k].g == g && kSaturated[k].b == b) mark(k);
        if (unused == 0) break;
    }
    return used;
}

}  // namespace

Segmentation segmentation_of(const cc::ClusterContainer& container, uint64_t width, uint64_t height,
                             const CancelFlag& cancel) {
    Segmentation seg;
    seg.width = static_cast<uint32_t>(width);
    seg.height = static_cast<uint32_t>(height);
    const std::vector<uint32_t>& output = container.output();
    const size_t n = output.size();
    seg.regions.reserve(n);
    // Each cluster's records lie far from the last one's: they are asked
    // for a link at a time, the first links furthest ahead.
    constexpr size_t kAhead[4] = {16, 8, 3, 1};
    for (size_t i = 0; i < n; ++i) {
        if (cancel.cancelled()) return {};
        for (int step = 0; step < 4; ++step)
            if (i + kAhead[step] < n) container.read_ahead(output[n - 1 - i - kAhead[step]], step);
        const uint32_t k = output[n - 1 - i];
        // Every finished cluster keeps pixels of its own colour: one
        // without is a broken clustering, not something to pass over.
        const cc::ColorSum sum = container.residue(k);
        if (sum.count == 0) throw std::logic_error("mean colour of an empty cluster");
        Region region;
        chromafold::Rect rect;
        region.mask = container.mask(k, rect);
        region.origin_x = rect.left;
        region.origin_y = rect.top;
        region.paint = Paint::solid(
            Rgba{static_cast<uint8_t>(sum.r / sum.count), static_cast<uint8_t>(sum.g / sum.count),
                 static_cast<uint8_t>(sum.b / sum.count), static_cast<uint8_t>(sum.a / sum.count)});
        seg.regions.push_back(std::move(region));
    }
    return seg;
}

std::optional<Rgba> find_key_color(const ImageRecord& image) {
    const std::bitset<kCandidateCount> used = used_candidates(image);
    for (size_t i = 0; i < kCandidateCount; ++i)
        if (!used.test(i)) return candidate(i);
    return std::nullopt;
}

Result<chromafold::color_clusters::Runner> cluster_runner(const ImageRecord& image, uint64_t area,
                                                          int32_t shift, int32_t layer_difference) {
    if (image.width == 0 || image.height == 0) return TraceError::empty_image();
    // Cluster pixel indices are 32-bit: refuse what would wrap them.
    if (auto refused = refuse_oversized(image.width, image.height)) return *std::move(refused);

    // The clustering reads the pixels in place; a transparent background
    // reads as the key colour there instead of being painted into a copy.
    chromafold::color::Rgba8 key{0, 0, 0, 0};
    uint32_t key_alpha_below = 0;
    if (watershed::probe_transparency(image)) {
        const std::optional<Rgba> found = find_key_color(image);
        if (!found) return TraceError::no_key_color();
        key = {found->r, found->g, found->b, 255};
        key_alpha_below = 128;
    }

    cc::Builder builder;
    builder.from_view(image.pixels, image.width, image.height);
    builder.key_alpha_below = key_alpha_below;
    builder.is_same_color_a = shift;
    builder.same_color_tolerance = 1;
    builder.min_area = area;
    builder.max_area = image.width * image.height;
    builder.layer_difference = layer_difference;
    builder.hole_neighbour_limit = 1;
    builder.batch_size = kBatchSize;
    builder.key_color = key;
    builder.diagonal = layer_difference == 0;
    // start() enforces the shift bound with its own assertion text.
    return cc::builder::start(std::move(builder));
}

StageInfo ClusterFrontend::info() const {
    return {"ClusterFrontend",
            {static_cast<double>(area_threshold_), static_cast<double>(color_shift_),
             static_cast<double>(layer_difference_)}};
}

Result<Segmentation> ClusterFrontend::segment(const ImageRecord& image) {
    Result<cc::Runner> prepared = cluster_runner(image, area_threshold_, color_shift_, layer_difference_);
    if (!prepared) return prepared.error();
    cc::Runner runner = prepared.take();
    while (runner.stage() != 3) runner.tick();
    return segmentation_of(std::move(runner).result(), image.width, image.height);
}

Result<Segmentation> ClusterFrontend::segment_reporting(const ImageRecord& image, const CancelFlag& cancel,
                                                        const StageProgress& progress) {
    Result<cc::Runner> prepared = cluster_runner(image, area_threshold_, color_shift_, layer_difference_);
    if (!prepared) return prepared.error();
    cc::Runner runner = prepared.take();
    runner.stop_when(cancel.byte());
    progress.report(kFrontendStage, 0.0f);
    while (runner.stage() == 1 || runner.stage() == 2) {
        runner.tick();
        if (cancel.cancelled()) return TraceError::cancelled();
        // The runner reports 100 when every pixel was keyed out (no area
        // group to visit), so this never divides by a zero count.
        progress.report(kFrontendStage, std::min(static_cast<float>(runner.progress()) / 100.0f, 1.0f));
    }
    if (cancel.cancelled()) return TraceError::cancelled();
    cc::ClusterContainer container = std::move(runner).result();
    progress.report(kFrontendStage, 1.0f);
    Segmentation segmentation = segmentation_of(container, image.width, image.height, cancel);
    if (cancel.cancelled()) return TraceError::cancelled();
    return segmentation;
}

}  // namespace shapewell::frontend
