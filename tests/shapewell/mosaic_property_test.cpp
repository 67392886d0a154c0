// Properties of mosaic composition over random small label maps, in all
// three fit modes: every boundary segment is written by the regions on both
// sides with identical coordinates (reversed on one side), and the filled
// output covers every interior pixel exactly once.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mosaic/compose.h"
#include "mosaic/compose/append_fitted.h"
#include "mosaic/fit/chain_fitters.h"
#include "mosaic/graph/boundary_graph.h"
#include "mosaic/mosaic_regions.h"

using namespace shapewell;
using mosaic::BoundarySegment;
using mosaic::kNoLabel;

namespace {

constexpr double kPi = 3.141592653589793;

// Keeps every fitted path in call order, which is segment order.
class RecordingFitter final : public ChainFitter {
public:
    explicit RecordingFitter(std::unique_ptr<ChainFitter> inner) : inner_(std::move(inner)) {}
    StageInfo info() const override { return inner_->info(); }
    FittedPath fit_chain(const BoundarySegment& s) override { return keep(inner_->fit_chain(s)); }
    FittedPath fit_ring(const BoundarySegment& s) override { return keep(inner_->fit_ring(s)); }
    std::vector<FittedPath> paths;

private:
    FittedPath keep(FittedPath p) {
        paths.push_back(p);
        return p;
    }
    std::unique_ptr<ChainFitter> inner_;
};

std::unique_ptr<ChainFitter> fitter_for(int mode) {
    if (mode == 0) return std::make_unique<mosaic::fit::PixelFitter>();
    if (mode == 1) return std::make_unique<mosaic::fit::SimplifyFitter>();
    return std::make_unique<mosaic::fit::SplineFitter>(kPi / 3, 4.0, 10, kPi / 4);
}

// Random labels in blobs: each pixel copies its left or upper neighbour or
// takes a fresh label (or none), so regions of many shapes appear.
mosaic::LabelMap random_map(std::mt19937& rng, uint32_t w, uint32_t h, uint32_t colours) {
    mosaic::LabelMap m;
    m.width = w;
    m.height = h;
    m.labels.assign(uint64_t{w} * h, kNoLabel);
    std::uniform_int_distribution<uint32_t> pick(0, colours);  // colours means none
    std::uniform_int_distribution<int> how(0, 9);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const int k = how(rng);
            uint32_t l = pick(rng);
            if (k < 4 && x > 0)
                l = m.labels[uint64_t{y} * w + x - 1];
            else if (k < 7 && y > 0)
                l = m.labels[uint64_t{y - 1} * w + x];
            else if (l == colours)
                l = kNoLabel;
            m.labels[uint64_t{y} * w + x] = l;
        }
    }
    for (uint32_t i = 0; i < colours; ++i)
        m.paints.push_back(
            Paint::solid({static_cast<uint8_t>(i * 30), static_cast<uint8_t>(200 - i * 20), 9, 255}));
    return m;
}

// Index of the shape painted with region r's paint (paints are distinct).
int shape_of_region(const ir::Document& d, const Paint& p) {
    for (size_t i = 0; i < d.shapes.size(); ++i)
        if (d.shapes[i].paint == p) return static_cast<int>(i);
    return -1;
}

// True when `run` appears contiguously in a subpath of one of the shapes
// of `paint`, right after an element ending at `from`.
bool written_by(const ir::Document& d, const Paint& paint, const ir::Subpath& run, Point from) {
    for (const ir::Shape& s : d.shapes) {
        if (!(s.paint == paint)) continue;
        for (const ir::Subpath& sub : s.subpaths) {
            if (sub.size() < run.size() + 1) continue;
            for (size_t i = 1; i + run.size() <= sub.size(); ++i) {
                if (!(sub[i - 1].kind != ir::Segment::Kind::Close && sub[i - 1].p == from)) continue;
                if (std::equal(run.begin(), run.end(), sub.begin() + static_cast<std::ptrdiff_t>(i)))
                    return true;
            }
        }
    }
    return false;
}

Point first_point(const FittedPath& p, bool forward) {
    if (p.is_curves()) return forward ? p.curves.front().p0 : p.curves.back().p3;
    return forward ? p.points.front() : p.points.back();
}

bool contributes(const FittedPath& p) {
    return p.is_curves() ? !p.curves.empty() : p.points.size() >= 2;
}

// Signed crossings of the ray from (px, py) to the right; the edge is
// taken bottom to top so both directions of a shared edge meet the ray at
// the same x.
void add_edge(Point a, Point b, double px, double py, int& winding) {
    const bool up = a.y > b.y;
    const Point lo = up ? b : a;
    const Point hi = up ? a : b;
    if (!(lo.y <= py && py < hi.y)) return;
    const double x = lo.x + (py - lo.y) * (hi.x - lo.x) / (hi.y - lo.y);
    if (x > px) winding += up ? 1 : -1;
}

Point cubic_at(Point p0, Point c1, Point c2, Point p3, double t) {
    const double u = 1 - t;
    return {u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x,
            u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y};
}

int shape_winding(const ir::Shape& s, double px, double py) {
    int w = 0;
    for (const ir::Subpath& sub : s.subpaths) {
        Point start{}, cur{};
        for (const ir::Segment& seg : sub) {
            switch (seg.kind) {
                case ir::Segment::Kind::MoveTo:
                    start = cur = seg.p;
                    break;
                case ir::Segment::Kind::LineTo:
                    add_edge(cur, seg.p, px, py, w);
                    cur = seg.p;
                    break;
                case ir::Segment::Kind::CubicTo: {
                    Point prev = cur;
                    for (int k = 1; k <= 32; ++k) {
                        const Point q = k == 32 ? seg.p : cubic_at(cur, seg.c1, seg.c2, seg.p, k / 32.0);
                        add_edge(prev, q, px, py, w);
                        prev = q;
                    }
                    cur = seg.p;
                    break;
                }
                case ir::Segment::Kind::Close:
                    add_edge(cur, start, px, py, w);
                    cur = start;
                    break;
            }
        }
    }
    return w;
}

struct PropertyCase {
    uint32_t width, height, colours;
    int mode;
};

std::string case_name(const ::testing::TestParamInfo<PropertyCase>& info) {
    const PropertyCase& c = info.param;
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "_" + std::to_string(c.colours) +
           "colours_mode" + std::to_string(c.mode);
}

class MosaicProperty : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(MosaicProperty, SharedSegmentsAndFullCover) {
    const PropertyCase& c = GetParam();
    std::mt19937 rng(c.width * 7919u + c.height * 104729u + c.colours * 31u + static_cast<uint32_t>(c.mode));
    for (int round = 0; round < 12; ++round) {
        const mosaic::LabelMap map = random_map(rng, c.width, c.height, c.colours);
        Segmentation seg;
        seg.width = c.width;
        seg.height = c.height;
        seg.mosaic = std::make_shared<const mosaic::MosaicRegions>(mosaic::MosaicRegions{map, {}});

        RecordingFitter fitter(fitter_for(c.mode));
        const mosaic::MosaicSettings settings;
        const ir::Document d = mosaic::compose(seg, fitter, 0, {}, std::nullopt, settings);
        const mosaic::graph::BoundaryGraph g = mosaic::graph::build_graph(map);
        ASSERT_EQ(fitter.paths.size(), g.segments.size());

        // Each side of every segment that borders a region writes its fit.
        for (size_t i = 0; i < g.segments.size(); ++i) {
            const BoundarySegment& s = g.segments[i];
            const FittedPath& fitted = fitter.paths[i];
            if (!contributes(fitted)) continue;
            for (const bool forward : {true, false}) {
                const uint32_t region = forward ? s.left : s.right;
                if (region == kNoLabel) continue;
                ir::Subpath run;
                mosaic::append_fitted(fitted, forward, false, run);
                EXPECT_TRUE(written_by(d, map.paints[region], run, first_point(fitted, forward)))
                    << "round " << round << " segment " << i << (forward ? " forward" : " backward");
            }
        }

        // Coverage at pixel centres. Summed over all shapes the shared edges
        // cancel, so an interior pixel (its 3 x 3 block labelled) is inside
        // exactly once; with pixel edges each labelled pixel lies inside its
        // own region's shape alone.
        for (uint32_t y = 0; y < c.height; ++y) {
            for (uint32_t x = 0; x < c.width; ++x) {
                const uint32_t l = map.at(x, y);
                if (l == kNoLabel) continue;
                bool interior = x > 0 && y > 0 && x + 1 < c.width && y + 1 < c.height;
                for (int dy = -1; dy <= 1 && interior; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (map.at(x + dx, y + dy) == kNoLabel) interior = false;
                const double px = x + 0.5, py = y + 0.5;
                int total = 0, covering = 0;
                for (const ir::Shape& s : d.shapes) {
                    const int w = shape_winding(s, px, py);
                    total += w;
                    if (w != 0) ++covering;
                }
                if (interior) {
                    EXPECT_EQ(std::abs(total), 1) << "round " << round << " pixel " << x << "," << y;
                    EXPECT_GE(covering, 1) << "round " << round << " pixel " << x << "," << y;
                }
                if (c.mode == 0) {
                    const int own = shape_of_region(d, map.paints[l]);
                    ASSERT_GE(own, 0);
                    int own_w = 0;
                    for (const ir::Shape& s : d.shapes)
                        if (s.paint == map.paints[l]) own_w += shape_winding(s, px, py);
                    EXPECT_NE(own_w, 0) << "round " << round << " pixel " << x << "," << y;
                    EXPECT_EQ(covering, 1) << "round " << round << " pixel " << x << "," << y;
                }
            }
        }
    }
}

std::vector<PropertyCase> property_cases() {
    std::vector<PropertyCase> out;
    const PropertyCase sizes[] = {{1, 1, 1, 0}, {2, 3, 2, 0},  {5, 4, 3, 0},
                                  {8, 8, 8, 0}, {13, 7, 5, 0}, {16, 16, 8, 0}};
    for (int mode = 0; mode < 3; ++mode)
        for (PropertyCase c : sizes) {
            c.mode = mode;
            out.push_back(c);
        }
    return out;
}

INSTANTIATE_TEST_SUITE_P(RandomMaps, MosaicProperty, ::testing::ValuesIn(property_cases()), case_name);

}  // namespace
