/*
 * Turns a closed path into one chain of cubics. Splice indices from smooth split the path into
 * cyclic pieces, each fitted on its own, and the curves are appended in order to a single point
 * list. Neighbouring pieces both include the cut point.
 */
#include "chromafold/path/spline.h"

#include <stdexcept>
#include <vector>

#include "chromafold/path/smooth.h"

namespace chromafold::path::spline {

SplinePoints path_to_spline(std::span<const Point> p, double splice_threshold) {
    SplinePoints out;
    path_to_spline(p, splice_threshold, out);
    return out;
}

void path_to_spline(std::span<const Point> p, double splice_threshold, SplinePoints& out) {
    const size_t n = p.size();
    if (n == 0) throw std::logic_error("path_to_spline: empty path");
    out.points.clear();
    if (n < 3) return;
    if (n == 3) {
        out.points.assign({p[0], p[1], p[1], p[1]});
        return;
    }
    const size_t distinct = n - 1;
    // Working buffers kept per thread: a trace converts thousands of paths.
    thread_local std::vector<size_t> cuts;
    thread_local std::vector<Point> piece;
    thread_local std::vector<CubicCurve> curves;
    smooth::splice_points(p, splice_threshold, cuts);
    // At least 1 here, as distinct is 3 or more, so the cuts made below always differ.
    const size_t half = distinct / 2;
    if (cuts.empty())
        cuts.assign({0, half});
    else if (cuts.size() == 1)
        cuts.assign({cuts[0], (cuts[0] + half) % distinct});

    for (size_t k = 0; k < cuts.size(); ++k) {
        const size_t a = cuts[k], b = cuts[(k + 1) % cuts.size()];
        if (a < b) {
            smooth::fit_curves(p.subspan(a, b - a + 1), curves);  // in place
        } else {
            // Across the path's start: the two stretches joined.
            piece.assign(p.begin() + static_cast<std::ptrdiff_t>(a),
                         p.begin() + static_cast<std::ptrdiff_t>(n - 1));
            // The copy above stops before p[n-1], which repeats p[0]. With n = 9 and the single
            // cut 6, cuts become 6 and 2, and this piece is points 6, 7, 0, 1, 2.
            piece.insert(piece.end(), p.begin(), p.begin() + static_cast<std::ptrdiff_t>(b) + 1);
            smooth::fit_curves(piece, curves);
        }
        for (const CubicCurve& c : curves) {
            // Later starts are dropped without loss: fit_curves pins piece ends to the cut points
            // and makes inner joints equal.
            if (out.points.empty()) out.points.push_back(c.p0);
            out.points.push_back(c.p1);
            out.points.push_back(c.p2);
            out.points.push_back(c.p3);
        }
    }
}

}  // namespace chromafold::path::spline
