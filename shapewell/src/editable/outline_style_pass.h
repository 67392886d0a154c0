// OutlineStylePass: for outline output, drops every edge that runs along
// one of the four image borders (all its points within the tolerance of
// the same border line), cutting closed outlines open there. Shapes left
// without any drawing element are removed; primitives and paints stay.
#pragma once

#include "session/stages.h"

namespace shapewell::editable {

class OutlineStylePass final : public EditablePass {
public:
    explicit OutlineStylePass(double tolerance) : tolerance_(tolerance) {}
    StageInfo info() const override { return {"OutlineStylePass", {tolerance_}}; }
    void apply(ir::Document& document) override;

private:
    double tolerance_;
};

}  // namespace shapewell::editable
