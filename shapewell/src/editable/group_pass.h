// GroupPass: merges shapes of one fill into a single shape drawn at the
// place of the last of them. With the overlap check, a shape of another
// fill whose box meets a group's member closes that group, so stacking
// order stays visible; without it every fill ends in one shape.
#pragma once

#include <cstdint>

#include "session/stages.h"

namespace shapewell::editable {

class GroupPass final : public EditablePass {
public:
    // overlap_check 1: per-cluster pipeline; 0: mosaic (shapes never overlap).
    explicit GroupPass(uint8_t overlap_check) : overlap_check_(overlap_check) {}
    StageInfo info() const override { return {"GroupPass", {static_cast<double>(overlap_check_)}}; }
    void apply(ir::Document& document) override;

private:
    uint8_t overlap_check_;
};

}  // namespace shapewell::editable
