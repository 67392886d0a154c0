// Per-cluster fitters: one region's mask in, its compound outline out. Each
// 4-connected piece of the mask gives its outer boundary (clockwise on
// screen) and then its holes (counter-clockwise), in image coordinates.
// Modes 0 and 1 give polylines along the pixel edges (1 with staircases
// removed and simplified); mode 2 gives closed runs of cubic curves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "chromafold/path/types.h"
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

// A mask's spline outlines in the mask's own coordinates: each ring's
// curves (3 * curves + 1 points from `begin`) with the offsets of its piece
// in the mask and of the ring in its piece.
struct LocalOutlines {
    struct Ring {
        int32_t piece_x, piece_y, ring_x, ring_y;
        size_t begin, curves;
    };
    std::vector<Ring> rings;
    std::vector<chromafold::path::Point> points;
    void clear();
};

class OutlineCache;

// Fits each distinct mask once and places its outlines at every region
// that has it; the paths equal cluster_to_path's in mode 2.
class ClusterSplineFitter final : public ClusterFitter {
public:
    explicit ClusterSplineFitter(const SplineSettings& settings);
    ~ClusterSplineFitter() override;
    StageInfo info() const override {
        return {"ClusterSplineFitter",
                {settings_.corner_threshold, settings_.length_threshold,
                 static_cast<double>(settings_.max_iterations), settings_.splice_threshold}};
    }
    std::vector<FittedPath> fit(const Region& region) override;

private:
    SplineSettings settings_;
    std::unique_ptr<OutlineCache> cache_;
};

}  // namespace shapewell::fitter
