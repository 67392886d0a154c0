#include "chromafold/path/simplify.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "chromafold/path/walker.h"

namespace chromafold::path::simplify {
namespace {

double lattice_distance(LatticePoint a, LatticePoint b) {
    const double dx = static_cast<double>(a.x) - static_cast<double>(b.x);
    const double dy = static_cast<double>(a.y) - static_cast<double>(b.y);
    return std::sqrt(dx * dx + dy * dy);
}

int64_t manhattan(LatticePoint a, LatticePoint b) {
    return std::llabs(static_cast<int64_t>(a.x) - b.x) + std::llabs(static_cast<int64_t>(a.y) - b.y);
}

// Screening of the area penalty (see simplify_by_area). With coordinates
// within 2^24 every squared distance below is an exact integer, so the
// distances are correctly rounded, and Heron's penalty differs from the
// exact cross^2 / (4 base) by at most 24 u s^4 / base (u = 2^-53, s the
// half perimeter, at most b + base). Keeping (b + base)^4 within
// kScreenReach * base holds that below 1e-4; a margin of 1e-3 around 1 then
// decides every screened point as Heron's formula would.
constexpr double kScreenReach = 2.9e10;
constexpr double kScreenBelow = 0.999;
constexpr double kScreenAbove = 1.001;

// The same screen from squared distances, which are exact integers, so
// that it takes no root: with B = b^2 and D = base^2, (b + base)^2 is at
// most 2 (B + D), so (B + D)^4 <= kScreenReach^2 D / 16 keeps (b + base)^4
// within kScreenReach * base; and cross^4 against 16 D with the margins
// squared (0.998 < 0.999^2, 1.0021 > 1.001^2) is cross^2 against 4 base
// inside the margins above. The factors of 0.99 and the squared margins'
// rests cover the rounding of the products.
constexpr double kSquaredReach = 0.99 * kScreenReach * kScreenReach / 16.0;
constexpr double kSquaredBelow = 0.998 * 16.0;
constexpr double kSquaredAbove = 1.0021 * 16.0;
static_assert(0.998 < kScreenBelow * kScreenBelow && 1.0021 > kScreenAbove * kScreenAbove);

bool within_screen_reach(std::span<const LatticePoint> p) {
    constexpr int32_t kLimit = int32_t{1} << 24;
    for (const LatticePoint& q : p)
        if (q.x > kLimit || q.x < -kLimit || q.y > kLimit || q.y < -kLimit) return false;
    return true;
}

}  // namespace

PixelPath remove_staircases(std::span<const LatticePoint> p, bool clockwise) {
    PixelPath out;
    remove_staircases(p, clockwise, out);
    return out;
}

void remove_staircases(std::span<const LatticePoint> p, bool clockwise, PixelPath& out) {
    const size_t n = p.size();
    // Every point is written and the count moved on only for a kept one:
    // whether a step is kept follows the outline's shape, no pattern a
    // branch could guess.
    out.resize(n);
    LatticePoint* const kept = out.data();
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        bool keep = true;
        if (i != 0 && i + 1 != n) {
            const bool long_in = manhattan(p[i], p[i - 1]) != 1;
            const bool long_out = manhattan(p[i + 1], p[i]) != 1;
            const bool no_unit_step = long_in & long_out;
            const int64_t dx1 = static_cast<int64_t>(p[i].x) - p[i - 1].x;
            const int64_t dy1 = static_cast<int64_t>(p[i].y) - p[i - 1].y;
            const int64_t dx2 = static_cast<int64_t>(p[i + 1].x) - p[i - 1].x;
            const int64_t dy2 = static_cast<int64_t>(p[i + 1].y) - p[i - 1].y;
            const int64_t cross = dx1 * dy2 - dy1 * dx2;
            keep = no_unit_step | ((cross != 0) & ((cross > 0) == clockwise));
        }
        kept[count] = p[i];
        count += keep ? 1 : 0;
    }
    out.resize(count);
}

PixelPath simplify_by_area(std::span<const LatticePoint> p) {
    PixelPath out;
    simplify_by_area(p, out);
    return out;
}

void simplify_by_area(std::span<const LatticePoint> p, PixelPath& out) {
    out.clear();
    const size_t n = p.size();
    if (n == 0) return;
    if (n == 1) {
        out.assign({p[0], p[0]});
        return;
    }
    if (n == 2) {
        out.assign({p[0], p[1]});
        return;
    }
    out.push_back(p[0]);
    size_t anchor = 0;
    // Squared distances of the points after the anchor from it, exact
    // integers while screened: from_anchor[k - anchor - 1] for point k.
    // Kept per thread, so that simplifying many outlines allocates it once.
    thread_local std::vector<double> from_anchor;
    from_anchor.clear();
    const bool screened = within_screen_reach(p);
    const auto squared = [&](LatticePoint a, LatticePoint b) {
        const int64_t dx = static_cast<int64_t>(a.x) - b.x, dy = static_cast<int64_t>(a.y) - b.y;
        return static_cast<double>(dx * dx + dy * dy);
    };
    for (size_t j = 2; j < n; ++j) {
        if (from_anchor.size() < j - anchor - 1) from_anchor.push_back(squared(p[j - 1], p[anchor]));
        const int64_t ax = static_cast<int64_t>(p[j].x) - p[anchor].x;
        const int64_t ay = static_cast<int64_t>(p[j].y) - p[anchor].y;
        const double d = screened ? squared(p[j], p[anchor]) : 0.0;
        const double below = kSquaredBelow * d, above = kSquaredAbove * d, reach = kSquaredReach * d;
        double base = -1.0;  // measured when Heron's formula is needed
        // The largest penalty matters only as to whether it reaches 1, so
        // the first point that does decides (NaN never does).
        bool far = false;
        for (size_t k = anchor + 1; k < j && !far; ++k) {
            if (screened && d > 0.0) {
                // The penalty is cross^2 / (4 base) up to the rounding of
                // Heron's formula, small while the points are near enough;
                // clearly on one side of 1 the exact product decides, and
                // Heron's is not needed.
                const double g = from_anchor[k - anchor - 1] + d, g2 = g * g;
                if (g2 * g2 <= reach) {
                    const int64_t cross = (static_cast<int64_t>(p[k].x) - p[anchor].x) * ay -
                                          (static_cast<int64_t>(p[k].y) - p[anchor].y) * ax;
                    const double c2 = static_cast<double>(cross) * static_cast<double>(cross);
                    const double c4 = c2 * c2;
                    if (c4 <= below) continue;
                    if (c4 >= above) {
                        far = true;
                        continue;
                    }
                }
            }
            if (base < 0.0) base = lattice_distance(p[j], p[anchor]);
            const double b = lattice_distance(p[k], p[anchor]);
            const double c = lattice_distance(p[j], p[k]);
            const double s = ((b + c) + base) / 2.0;
            const double area = std::sqrt(s * (s - b) * (s - c) * (s - base));
            far = area * area / base >= 1.0;
        }
        if (far) {
            out.push_back(p[j - 1]);
            anchor = j - 1;
            from_anchor.clear();
        }
        if (j == n - 1) out.push_back(p[n - 1]);
    }
}

PixelPath outline_to_path(const BinaryImage& image, bool clockwise, bool simplify) {
    PixelPath out;
    outline_to_path(image, clockwise, simplify, out);
    return out;
}

void outline_to_path(const BinaryImage& image, bool clockwise, bool simplify, PixelPath& out) {
    if (!simplify) {
        walker::walk_boundary(image, clockwise, out);
        return;
    }
    thread_local PixelPath walked, stepped;
    walker::walk_boundary(image, clockwise, walked);
    remove_staircases(walked, clockwise, stepped);
    simplify_by_area(stepped, out);
}

}  // namespace chromafold::path::simplify
