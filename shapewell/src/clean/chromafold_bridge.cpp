#include "clean/chromafold_bridge.h"

#include "session/unsupported_stage.h"

namespace shapewell::clean {

// Until chromafold's outline walking and curve fit are built in: no curve
// (callers fall back to straight curves) and no outlines.
std::vector<CubicCurve> fit_bezier(std::span<const Point>, Point, Point, double) { return {}; }

std::vector<std::vector<Point>> region_outlines(const Region&) {
    throw session::UnsupportedStage("ClusterCleanFitter");
}

}  // namespace shapewell::clean
