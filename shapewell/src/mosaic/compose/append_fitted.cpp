/*
 * Writes a fitted path onto the end of a subpath from either end, so both neighbours of a boundary
 * can draw the same coordinates in opposite directions.
 */
#include "mosaic/compose/append_fitted.h"

namespace shapewell::mosaic {

void append_fitted(const FittedPath& path, bool forward, bool start, ir::Subpath& subpath) {
    if (path.is_curves()) {
        const auto& curves = path.curves;
        if (curves.empty()) return;
        const size_t n = curves.size();
        for (size_t k = 0; k < n; ++k) {
            CubicCurve c = curves[forward ? k : n - 1 - k];
            // Swapping the control points along with the ends keeps the curve's shape; with three
            // curves, the backward walk takes 2, 1, 0.
            if (!forward) c = {c.p3, c.p2, c.p1, c.p0};
            if (k == 0 && start) subpath.push_back(ir::Segment::move_to(c.p0));
            subpath.push_back(ir::Segment::cubic_to(c.p1, c.p2, c.p3));
        }
        return;
    }
    const auto& points = path.points;
    const size_t n = points.size();
    if (n < 2) return;
    for (size_t k = 0; k < n; ++k) {
        const Point& p = points[forward ? k : n - 1 - k];
        if (k == 0) {
            if (start) subpath.push_back(ir::Segment::move_to(p));
            continue;
        }
        subpath.push_back(ir::Segment::line_to(p));
    }
}

}  // namespace shapewell::mosaic
