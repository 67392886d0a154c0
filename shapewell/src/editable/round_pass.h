// RoundPass: rounds every path coordinate to a number of decimals, half
// away from zero. Primitives, gradients, paints and size stay.
#pragma once

#include <cstdint>

#include "session/stages.h"

namespace shapewell::editable {

class RoundPass final : public EditablePass {
public:
    explicit RoundPass(uint32_t decimals) : decimals_(decimals) {}
    StageInfo info() const override { return {"RoundPass", {static_cast<double>(decimals_)}}; }
    // When 10^decimals (from 309 decimals on) or a scaled coordinate is not
    // finite, that coordinate is left as it is rather than turned into NaN.
    void apply(ir::Document& document) override;

private:
    uint32_t decimals_;
};

}  // namespace shapewell::editable
