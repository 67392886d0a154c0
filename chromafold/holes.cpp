#include "chromafold/holes.h"

#include <algorithm>
#include <vector>

namespace chromafold::clusters {
namespace {

struct Run {
    uint64_t x0, x1;  // clear pixels [x0, x1) of one row
    uint64_t y;
};

// Appends the clear runs of row y.
void clear_runs(const BinaryImage& image, uint64_t y, std::vector<Run>& out) {
    const uint32_t* words = image.words().data();
    const uint64_t base = y * image.width(), end = base + image.width();
    for (uint64_t n = base;;) {
        const uint64_t a = next_bit(words, n, end, false);
        if (a == end) break;
        const uint64_t b = next_bit(words, a, end, true);
        out.push_back({a - base, b - base, y});
        n = b;
    }
}

// The clear runs of an image, each marked when it is joined to a side.
struct ClearRuns {
    std::vector<Run> runs;
    std::vector<uint8_t> outside;
    bool any_hole = false;
};

// True when no row but the first and last holds two runs of set pixels:
// then every clear run reaches a side and there is no hole. Most shapes
// pass, and this needs no run list.
bool plainly_without_holes(const BinaryImage& image) {
    const uint64_t w = image.width(), h = image.height();
    const uint32_t* words = image.words().data();
    for (uint64_t y = 1; y + 1 < h; ++y) {
        const uint64_t begin = y * w, end = begin + w;
        const uint64_t a = next_bit(words, begin, end, true);
        if (a == end) continue;
        const uint64_t b = next_bit(words, a, end, false);
        if (next_bit(words, b, end, true) != end) return false;
    }
    return true;
}

ClearRuns clear_runs_of(const BinaryImage& image) {
    ClearRuns out;
    const uint64_t w = image.width(), h = image.height();
    if (w == 0 || h == 0) return out;
    if (plainly_without_holes(image)) return out;  // no run is needed then
    std::vector<Run>& runs = out.runs;
    std::vector<uint64_t> row_start(h + 1, 0);
    for (uint64_t y = 0; y < h; ++y) {
        row_start[y] = runs.size();
        clear_runs(image, y, runs);
    }
    row_start[h] = runs.size();

    // Runs joined to a side, spread through runs of the next and previous
    // rows that share a column with them.
    std::vector<uint8_t>& outside = out.outside;
    outside.assign(runs.size(), 0);
    std::vector<uint64_t> stack;
    for (uint64_t r = 0; r < runs.size(); ++r) {
        const uint64_t y = runs[r].y;
        if (y == 0 || y + 1 == h || runs[r].x0 == 0 || runs[r].x1 == w) {
            outside[r] = 1;
            stack.push_back(r);
        }
    }
    // Every run on a side: no hole, nothing to spread.
    if (stack.size() == runs.size()) return out;
    while (!stack.empty()) {
        const uint64_t r = stack.back();
        stack.pop_back();
        const uint64_t y = runs[r].y;
        for (const uint64_t ny : {y - 1, y + 1}) {
            if (ny >= h) continue;  // also y - 1 wrapping below 0
            const auto first = runs.begin() + static_cast<std::ptrdiff_t>(row_start[ny]);
            const auto last = runs.begin() + static_cast<std::ptrdiff_t>(row_start[ny + 1]);
            auto it = std::upper_bound(first, last, runs[r].x0, [](uint64_t x, const Run& q) { return x < q.x1; });
            for (; it != last && it->x0 < runs[r].x1; ++it) {
                const uint64_t q = static_cast<uint64_t>(it - runs.begin());
                if (outside[q]) continue;
                outside[q] = 1;
                stack.push_back(q);
            }
        }
    }
    out.any_hole = std::find(outside.begin(), outside.end(), uint8_t{0}) != outside.end();
    return out;
}

void set_run(BinaryImage& image, const Run& run) {
    set_bits(image.words(), run.y * image.width() + run.x0, run.x1 - run.x0);
}

BinaryImage holes_of(const BinaryImage& image, const ClearRuns& clear) {
    BinaryImage holes(image.width(), image.height());
    for (uint64_t r = 0; r < clear.runs.size(); ++r)
        if (!clear.outside[r]) set_run(holes, clear.runs[r]);
    return holes;
}

}  // namespace

BinaryImage hole_mask(const BinaryImage& image) {
    const ClearRuns clear = clear_runs_of(image);
    if (!clear.any_hole) return BinaryImage(image.width(), image.height());
    return holes_of(image, clear);
}

FilledShape fill_holes(const BinaryImage& image) { return fill_holes(BinaryImage(image)); }

FilledShape fill_holes(BinaryImage&& image) {
    const ClearRuns clear = clear_runs_of(image);
    FilledShape shape{std::move(image), {}};
    if (!clear.any_hole) return shape;
    const BinaryImage holes = holes_of(shape.filled, clear);
    std::vector<uint32_t>& filled = shape.filled.words();
    for (size_t i = 0; i < filled.size(); ++i) filled[i] |= holes.words()[i];
    shape.holes = binary_image_to_cluster_images(holes, 1);
    return shape;
}

}  // namespace chromafold::clusters
