/*
 * Translates between this library's point and curve records and chromafold's, copying in both
 * directions so that callers never handle chromafold types. The curve fit is a plain pass-through,
 * while the outlines are also moved from each piece's own coordinates to the region's position.
 */
#include "clean/chromafold_bridge.h"

#include <cstdint>

#include "chromafold/clusters.h"
#include "chromafold/path/bezier_fit.h"

namespace shapewell::clean {
namespace {

// Signed overflow is undefined, so the sum is made unsigned: 2147483647 + 1 gives -2147483648.
int32_t wrapping_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

std::vector<CubicCurve> fit_bezier(std::span<const Point> points, Point start_tangent, Point end_tangent,
                                   double error_bound) {
    std::vector<chromafold::path::Point> in;
    in.reserve(points.size());
    for (const Point& p : points) in.push_back({p.x, p.y});
    const std::vector<chromafold::path::CubicCurve> fitted = chromafold::path::fit_bezier(
        in, {start_tangent.x, start_tangent.y}, {end_tangent.x, end_tangent.y}, error_bound);
    std::vector<CubicCurve> out;
    out.reserve(fitted.size());
    for (const auto& c : fitted)
        out.push_back({{c.p0.x, c.p0.y}, {c.p1.x, c.p1.y}, {c.p2.x, c.p2.y}, {c.p3.x, c.p3.y}});
    return out;
}

std::vector<std::vector<Point>> region_outlines(const Region& region) {
    std::vector<std::vector<Point>> out;
    const chromafold::Clusters pieces = chromafold::clusters::binary_image_to_clusters(region.mask, false);
    for (const chromafold::Cluster& piece : pieces.clusters) {
        const chromafold::BinaryImage image = chromafold::clusters::cluster_bounding_image(piece);
        // Path corners count from the piece's bounding box, and the box from the mask. With left 3
        // and origin_x 10, dx is 13 and a corner at x 2 lands on 15.
        const int32_t dx = wrapping_add(piece.rect.left, region.origin_x);
        const int32_t dy = wrapping_add(piece.rect.top, region.origin_y);
        for (const chromafold::path::PixelPath& path : chromafold::clusters::cluster_outlines(image, false)) {
            if (path.size() < 2) continue;
            // The reference holds only until the next emplace_back, so each path is filled
            // completely before another is added.
            std::vector<Point>& points = out.emplace_back();
            points.reserve(path.size());
            for (const chromafold::path::LatticePoint& p : path)
                points.push_back(
                    {static_cast<double>(wrapping_add(p.x, dx)), static_cast<double>(wrapping_add(p.y, dy))});
        }
    }
    return out;
}

}  // namespace shapewell::clean
