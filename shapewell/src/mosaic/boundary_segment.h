// One piece of the mosaic's boundary graph: a chain between two junction
// nodes or a closed ring, always separating the same two labels.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace shapewell::mosaic {

inline constexpr uint32_t kNoLabel = 0xFFFFFFFFu;

struct LatticePoint {
    uint32_t x = 0, y = 0;  // top-left corner of pixel (x, y)
    friend bool operator==(const LatticePoint&, const LatticePoint&) = default;
};

struct BoundarySegment {
    enum class Kind : uint32_t { Ring = 0, Chain = 1 };
    std::vector<LatticePoint> points;  // unit steps; a ring repeats its first point at the end
    Kind kind = Kind::Chain;
    uint32_t start_node = 0;           // chains only
    std::optional<uint32_t> end_node;  // present for every chain
    uint32_t left = kNoLabel;          // label on the left walking the points in order
    uint32_t right = kNoLabel;
    uint8_t first_direction = 0;
    uint8_t last_direction = 0;  // 0 for rings
};

}  // namespace shapewell::mosaic
