#include "chromafold/holes.h"

#include <algorithm>
#include <bit>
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

// Four times the Euler number of the set pixels taken as corner-connected,
// which is their corner-connected groups less the edge-connected groups of
// clear pixels that touch no side. Counted over every 2x2 window of the
// image padded with a clear border: windows with one set pixel add 1, with
// three take 1, with two set across a diagonal take 2.
int64_t four_euler_number(const BinaryImage& image) {
    const uint64_t w = image.width(), h = image.height();
    const uint32_t* words = image.words().data();
    const size_t word_count = image.words().size();
    int64_t sum = 0;
    // Window x covers columns x - 1 and x of rows y - 1 and y.
    for (uint64_t y = 0; y <= h; ++y) {
        for (uint64_t x0 = 0; x0 <= w; x0 += 64) {
            // Bits of window columns x0 .. x0 + 63: right pixel q, left pixel p.
            uint64_t row_q[2] = {0, 0}, row_p[2] = {0, 0};
            for (int k = 0; k < 2; ++k) {
                if ((k == 0 && y == 0) || (k == 1 && y == h)) continue;
                const uint64_t begin = (y - 1 + static_cast<uint64_t>(k)) * w;
                const uint64_t len = x0 < w ? std::min<uint64_t>(64, w - x0) : 0;
                const uint64_t q = bits_at(words, word_count, begin + x0, len);
                const uint64_t carry = x0 > 0 ? bits_at(words, word_count, begin + x0 - 1, 1) : 0;
                row_q[k] = q;
                row_p[k] = (q << 1) | carry;
            }
            const uint64_t p = row_p[0], q = row_q[0], r = row_p[1], t = row_q[1];
            const uint64_t pairs = (p & q) | (r & t);
            const uint64_t odd = p ^ q ^ r ^ t;
            const uint64_t diagonal = (p & t & ~q & ~r) | (q & r & ~p & ~t);
            sum += std::popcount(odd & ~pairs) - std::popcount(odd & pairs) - 2 * std::popcount(diagonal);
        }
    }
    return sum;
}

// For one edge-connected piece (a single corner-connected group too) the
// Euler number is 1 less the number of holes: 1 exactly when it has none.
bool piece_without_holes(const BinaryImage& piece) {
    return four_euler_number(piece) == 4;
}

ClearRuns clear_runs_of(const BinaryImage& image, bool one_piece) {
    ClearRuns out;
    const uint64_t w = image.width(), h = image.height();
    if (w == 0 || h == 0) return out;
    if (one_piece ? piece_without_holes(image) : plainly_without_holes(image))
        return out;  // no run is needed then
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
            auto it =
                std::upper_bound(first, last, runs[r].x0, [](uint64_t x, const Run& q) { return x < q.x1; });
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

FilledShape filled_shape(BinaryImage&& image, bool one_piece) {
    const ClearRuns clear = clear_runs_of(image, one_piece);
    FilledShape shape{std::move(image), {}};
    if (!clear.any_hole) return shape;
    const BinaryImage holes = holes_of(shape.filled, clear);
    std::vector<uint32_t>& filled = shape.filled.words();
    for (size_t i = 0; i < filled.size(); ++i) filled[i] |= holes.words()[i];
    shape.holes = binary_image_to_cluster_images(holes, 1);
    return shape;
}

}  // namespace

BinaryImage hole_mask(const BinaryImage& image) {
    const ClearRuns clear = clear_runs_of(image, false);
    if (!clear.any_hole) return BinaryImage(image.width(), image.height());
    return holes_of(image, clear);
}

FilledShape fill_holes(const BinaryImage& image) {
    return filled_shape(BinaryImage(image), false);
}

FilledShape fill_holes(BinaryImage&& image) {
    return filled_shape(std::move(image), false);
}

FilledShape fill_piece_holes(BinaryImage&& piece) {
    return filled_shape(std::move(piece), true);
}

bool piece_has_holes(const BinaryImage& piece) {
    return piece.width() != 0 && piece.height() != 0 && !piece_without_holes(piece);
}

}  // namespace chromafold::clusters
