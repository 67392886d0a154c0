// The clean fitter as pipeline stages: CleanFitter fits the mosaic's chains
// and rings, ClusterCleanFitter every outline of a per-cluster region.
#pragma once

#include <vector>

#include "clean/clean_fit_params.h"
#include "session/stages.h"

namespace shapewell::clean {

class CleanFitter final : public ChainFitter {
public:
    explicit CleanFitter(const CleanFitParams& params) : params_(params) {}
    StageInfo info() const override { return {"CleanFitter", stage_params(params_)}; }
    // Starts exactly at the chain's first point and ends at its last.
    FittedPath fit_chain(const mosaic::BoundarySegment& chain) override;
    // Rings of fewer than 5 points come back unchanged as a polyline.
    FittedPath fit_ring(const mosaic::BoundarySegment& ring) override;

private:
    CleanFitParams params_;
};

class ClusterCleanFitter final : public ClusterFitter {
public:
    explicit ClusterCleanFitter(const CleanFitParams& params) : params_(params) {}
    StageInfo info() const override { return {"ClusterCleanFitter", stage_params(params_)}; }
    // One path per outline: pieces in clustering order, each outer boundary
    // before its holes.
    std::vector<FittedPath> fit(const Region& region) override;

private:
    CleanFitParams params_;
};

}  // namespace shapewell::clean
