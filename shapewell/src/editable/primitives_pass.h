// PrimitivesPass: outlines that are circles, axis-aligned ellipses or
// axis-aligned rectangles (sharp or rounded) within the tolerance get that
// primitive recorded and their outline replaced by the primitive's exact
// outline, in the sampled outline's winding. Shapes with a primitive
// already, or with more than one subpath, are left alone.
#pragma once

#include <optional>
#include <vector>

#include "session/stages.h"

namespace shapewell::editable {

class PrimitivesPass final : public EditablePass {
public:
    explicit PrimitivesPass(double tolerance) : tolerance_(tolerance) {}
    StageInfo info() const override { return {"PrimitivesPass", {tolerance_}}; }
    void apply(ir::Document& document) override;

private:
    double tolerance_;
};

namespace primitives {

// Points about one unit apart along the subpath (at most 512 per cubic),
// closed back to its start; a last point within 1e-9 of the first is
// dropped. Empty when a segment's length is not finite.
std::vector<Point> sample_outline(const ir::Subpath& subpath);

// The first of circle, ellipse, sharp rect and rounded rect that the
// points fit within `tolerance`; none for fewer than 8 points.
std::optional<ir::Primitive> recognise(const std::vector<Point>& points, double tolerance);

// The primitive's outline starting at its rightmost point (circle,
// ellipse), top-left corner (sharp rect) or top edge (rounded rect),
// clockwise on screen, or reversed when `clockwise` is false.
ir::Subpath primitive_outline(const ir::Primitive& primitive, bool clockwise);

}  // namespace primitives
}  // namespace shapewell::editable
