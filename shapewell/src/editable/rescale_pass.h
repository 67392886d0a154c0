// RescalePass: scales all geometry and the document size by a factor
// (1 / upscale), undoing the enlargement of the prepass. Runs last.
#pragma once

#include "session/stages.h"

namespace shapewell::editable {

class RescalePass final : public EditablePass {
public:
    explicit RescalePass(double factor) : factor_(factor) {}
    StageInfo info() const override { return {"RescalePass", {factor_}}; }
    // Nothing changes for a factor that is not finite, not above 0 or within
    // 1e-12 of 1. Sizes become max(round(v * s), 1), capped at 2^32 - 1.
    void apply(ir::Document& document) override;

private:
    double factor_;
};

}  // namespace shapewell::editable
