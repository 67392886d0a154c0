/*
 * Checks how ClusterCleanFitter turns a region's mask into outlines in image coordinates. Masks
 * are drawn as rows of characters, placed at an origin and fitted, and the curve ends are compared
 * exactly, since these straight-edged shapes must keep their corners on the pixel grid. As a
 * closed path may start at any corner, the ends are first rotated to a fixed start; the sign of
 * the enclosed area then tells an outer boundary from a hole.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "clean/clean_fitters.h"
#include "shapewell/ir_print.h"

using namespace shapewell;
using clean::ClusterCleanFitter;

namespace {

clean::CleanFitParams corner60_params() {
    clean::CleanFitParams p;
    p.corner_angle = std::numbers::pi / 3.0;
    return p;
}

Region rows_region(const std::vector<std::string>& rows, int32_t ox, int32_t oy) {
    Region r;
    r.mask = chromafold::BinaryImage(rows.empty() ? 0 : rows[0].size(), rows.size());
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '#') r.mask.set(x, y);
    r.origin_x = ox;
    r.origin_y = oy;
    return r;
}

Region block(uint64_t w, uint64_t h, int32_t ox, int32_t oy) {
    return rows_region(std::vector<std::string>(h, std::string(w, '#')), ox, oy);
}

// The curves' end points, rotated to start at the smallest (x, y).
std::vector<Point> corners_of(const FittedPath& path) {
    std::vector<Point> ends;
    for (const CubicCurve& c : path.curves) ends.push_back(c.p3);
    // Lower y wins and x only breaks ties, so of the ends (18, 11) and (8, 11) the start is (8,
    // 11). The rotation below keeps the cyclic order, so the winding survives.
    size_t first = 0;
    for (size_t i = 1; i < ends.size(); ++i)
        if (ends[i].y < ends[first].y || (ends[i].y == ends[first].y && ends[i].x < ends[first].x)) first = i;
    std::vector<Point> out;
    for (size_t i = 0; i < ends.size(); ++i) out.push_back(ends[(first + i) % ends.size()]);
    return out;
}

// Shoelace sum with the last point joined back to the first; a list that already repeats its first
// point only adds a zero term. With y pointing down, clockwise on screen is positive: the square
// (5, 7), (6, 7), (6, 8), (5, 8) sums -7 + 6 + 8 - 5 = 2, so its area is 1.
double signed_area(const std::vector<Point>& pts) {
    double s = 0.0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const Point a = pts[i], b = pts[(i + 1) % pts.size()];
        s += a.x * b.y - b.x * a.y;
    }
    return s / 2.0;
}

// Neighbouring curves must share the very same point; no tolerance is allowed, so even a hairline
// gap fails.
void expect_closed_chain(const FittedPath& path) {
    ASSERT_TRUE(path.is_curves());
    for (size_t i = 0; i + 1 < path.curves.size(); ++i) EXPECT_EQ(path.curves[i].p3, path.curves[i + 1].p0);
    EXPECT_EQ(path.curves.back().p3, path.curves.front().p0);
}

TEST(ClusterCleanFitter, RectangleRegionIsFourStraightRunsWithExactCorners) {
    const std::vector<FittedPath> paths = ClusterCleanFitter(corner60_params()).fit(block(40, 20, 3, 4));
    ASSERT_EQ(paths.size(), 1u);
    expect_closed_chain(paths[0]);
    ASSERT_EQ(paths[0].curves.size(), 4u);
    EXPECT_EQ(corners_of(paths[0]), (std::vector<Point>{{3, 4}, {43, 4}, {43, 24}, {3, 24}}));
}

TEST(ClusterCleanFitter, EmptyMaskGivesNothing) {
    Region empty = block(5, 5, 0, 0);
    empty.mask = chromafold::BinaryImage(5, 5);
    EXPECT_TRUE(ClusterCleanFitter(corner60_params()).fit(empty).empty());
}

TEST(ClusterCleanFitter, OnePixelRegionIsItsClosedSquare) {
    const std::vector<FittedPath> paths = ClusterCleanFitter(corner60_params()).fit(block(1, 1, 5, 7));
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_TRUE(paths[0].is_polyline());
    EXPECT_EQ(paths[0].points.size(), 5u);
    EXPECT_EQ(paths[0].points.front(), paths[0].points.back());
    EXPECT_EQ(signed_area(paths[0].points), 1.0);  // clockwise on screen
}

TEST(ClusterCleanFitter, OuterBoundaryClockwiseBeforeItsHoleCounterClockwise) {
    std::vector<std::string> rows(30, std::string(30, '#'));
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x) rows[y][x] = '.';
    const std::vector<FittedPath> paths = ClusterCleanFitter(corner60_params()).fit(rows_region(rows, -2, 1));
    ASSERT_EQ(paths.size(), 2u);
    expect_closed_chain(paths[0]);
    expect_closed_chain(paths[1]);
    EXPECT_EQ(corners_of(paths[0]), (std::vector<Point>{{-2, 1}, {28, 1}, {28, 31}, {-2, 31}}));
    // Hole pixels 10 to 19 have edges at 10 and 20; with origin (-2, 1) that is x 8 to 18 and y 11
    // to 21. Going down first from (8, 11) makes it counter-clockwise.
    const std::vector<Point> hole = corners_of(paths[1]);
    EXPECT_EQ(hole, (std::vector<Point>{{8, 11}, {8, 21}, {18, 21}, {18, 11}}));
    EXPECT_GT(signed_area(corners_of(paths[0])), 0.0);
    EXPECT_LT(signed_area(hole), 0.0);
}

TEST(ClusterCleanFitter, SeparateBlobsInClusteringOrder) {
    std::vector<std::string> rows(20, std::string(60, '.'));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
            if (x < 20 || x >= 40) rows[y][x] = '#';
    const std::vector<FittedPath> paths = ClusterCleanFitter(corner60_params()).fit(rows_region(rows, 0, 0));
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(corners_of(paths[0]).front(), (Point{0, 0}));
    EXPECT_EQ(corners_of(paths[1]).front(), (Point{40, 0}));
}

}  // namespace
