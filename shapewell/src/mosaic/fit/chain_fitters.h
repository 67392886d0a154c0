// Mosaic chain fitters: fit one boundary segment of the mosaic so that both
// regions beside it can use the same curve. Entry 1 (fit_chain) takes a
// chain whose two ends are fixed at graph nodes and returns a path from its
// first to its last point exactly; entry 2 (fit_ring) takes a closed ring
// (last point = first) and returns a closed path. Only the segment's points
// are read.
#pragma once

#include <cstdint>

#include "session/stages.h"

namespace shapewell::mosaic::fit {

// Fit mode 0: the lattice points unchanged, as a polyline.
class PixelFitter final : public ChainFitter {
public:
    StageInfo info() const override { return {"PixelFitter", {}}; }
    FittedPath fit_chain(const BoundarySegment& chain) override;
    FittedPath fit_ring(const BoundarySegment& ring) override;
};

// Fit mode 1: the area simplification of the points as a polyline; first
// and last point always survive.
class SimplifyFitter final : public ChainFitter {
public:
    StageInfo info() const override { return {"SimplifyFitter", {}}; }
    FittedPath fit_chain(const BoundarySegment& chain) override;
    FittedPath fit_ring(const BoundarySegment& ring) override;
};

// Fit mode 2: cubic curves. Chains are simplified, subdivided and cut at
// splice points into pieces fitted separately, then pinned to their end
// points; rings are smoothed and turned into a closed spline. Short or
// degenerate segments come back as polylines. A ring of 5 or more points
// with max_iterations 0 throws "assertion failed: max_iterations > 0".
class SplineFitter final : public ChainFitter {
public:
    SplineFitter(double corner_threshold, double length_threshold, uint64_t max_iterations,
                 double splice_threshold)
        : corner_threshold_(corner_threshold),
          length_threshold_(length_threshold),
          max_iterations_(max_iterations),
          splice_threshold_(splice_threshold) {}
    StageInfo info() const override {
        return {
            "SplineFitter",
            {corner_threshold_, length_threshold_, static_cast<double>(max_iterations_), splice_threshold_}};
    }
    FittedPath fit_chain(const BoundarySegment& chain) override;
    FittedPath fit_ring(const BoundarySegment& ring) override;

private:
    double corner_threshold_;
    double length_threshold_;
    uint64_t max_iterations_;
    double splice_threshold_;
};

}  // namespace shapewell::mosaic::fit
