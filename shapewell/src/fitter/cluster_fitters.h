// Per-cluster fitters: one region's mask in, its compound outline out. Each
// 4-connected piece of the mask gives its outer boundary (clockwise on
// screen) and then its holes (counter-clockwise), in image coordinates.
// Modes 0 and 1 give polylines along the pixel edges (1 with staircases
// removed and simplified); mode 2 gives closed runs of cubic curves.
#pragma once

#include <cstdint>
#include <vector>

#include "session/stages.h"

namespace shapewell::fitter {

struct SplineSettings {
    double corner_threshold = 0.0;  // radians
    double length_threshold = 0.0;  // pixels of the traced image
    uint64_t max_iterations = 0;    // 0 is a fault ("assertion failed: max_iterations > 0")
    double splice_threshold = 0.0;  // radians
};

enum class OutlineMode : uint8_t { Pixel = 0, Simplify = 1, Spline = 2 };

// The shared body of the three fitters. `spline` is read in mode 2 only.
// An empty mask gives nothing; coordinates may be negative and are not
// clipped; offsets add with 32-bit wrapping.
std::vector<FittedPath> cluster_to_path(const Region& region, OutlineMode mode,
                                        const SplineSettings& spline = {});

class ClusterPixelFitter final : public ClusterFitter {
public:
    StageInfo info() const override { return {"ClusterPixelFitter", {}}; }
    std::vector<FittedPath> fit(const Region& region) override {
        return cluster_to_path(region, OutlineMode::Pixel);
    }
};

class ClusterSimplifyFitter final : public ClusterFitter {
public:
    StageInfo info() const override { return {"ClusterSimplifyFitter", {}}; }
    std::vector<FittedPath> fit(const Region& region) override {
        return cluster_to_path(region, OutlineMode::Simplify);
    }
};

class ClusterSplineFitter final : public ClusterFitter {
public:
    explicit ClusterSplineFitter(const SplineSettings& settings) : settings_(settings) {}
    StageInfo info() const override {
        return {"ClusterSplineFitter",
                {settings_.corner_threshold, settings_.length_threshold,
                 static_cast<double>(settings_.max_iterations), settings_.splice_threshold}};
    }
    std::vector<FittedPath> fit(const Region& region) override {
        return cluster_to_path(region, OutlineMode::Spline, settings_);
    }

private:
    SplineSettings settings_;
};

}  // namespace shapewell::fitter
