#include "chromafold/path/spline.h"

#include <stdexcept>
#include <vector>

#include "chromafold/path/smooth.h"

namespace chromafold::path::spline {

SplinePoints path_to_spline(std::span<const Point> p, double splice_threshold) {
    const size_t n = p.size();
    if (n == 0) throw std::logic_error("path_to_spline: empty path");
    SplinePoints out;
    if (n < 3) return out;
    if (n == 3) {
        out.points = {p[0], p[1], p[1], p[1]};
        return out;
    }
    const size_t distinct = n - 1;
    const std::vector<bool> flags = smooth::segment_angles(p, true, splice_threshold);
    std::vector<size_t> cuts;
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i]) cuts.push_back(i);
    const size_t half = distinct / 2;
    if (cuts.empty())
        cuts = {0, half};
    else if (cuts.size() == 1)
        cuts = {cuts[0], (cuts[0] + half) % distinct};

    std::vector<Point> piece;
    for (size_t k = 0; k < cuts.size(); ++k) {
        const size_t a = cuts[k], b = cuts[(k + 1) % cuts.size()];
        piece.clear();
        if (a < b) {
            piece.assign(p.begin() + static_cast<std::ptrdiff_t>(a),
                         p.begin() + static_cast<std::ptrdiff_t>(b) + 1);
        } else {
            piece.assign(p.begin() + static_cast<std::ptrdiff_t>(a),
                         p.begin() + static_cast<std::ptrdiff_t>(n - 1));
            piece.insert(piece.end(), p.begin(), p.begin() + static_cast<std::ptrdiff_t>(b) + 1);
        }
        for (const CubicCurve& c : smooth::fit_curves(piece)) {
            if (out.points.empty()) out.points.push_back(c.p0);
            out.points.push_back(c.p1);
            out.points.push_back(c.p2);
            out.points.push_back(c.p3);
        }
    }
    return out;
}

}  // namespace chromafold::path::spline
