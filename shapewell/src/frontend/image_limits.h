// Size limit shared by the front ends: pixel indices and tree nodes are
// 32-bit, so an image of 2^31 pixels or more is refused up front instead of
// being traced with indices that wrap.
#pragma once

#include <cstdint>
#include <optional>

#include "session/stages.h"

namespace shapewell::frontend {

inline constexpr uint64_t kMaxTracePixels = uint64_t{1} << 31;  // exclusive

// True when width x height is below kMaxTracePixels (checked without overflow).
bool fits_trace_limit(uint64_t width, uint64_t height);

// The error for an image that is too large, or nothing when it fits.
std::optional<TraceError> refuse_oversized(uint64_t width, uint64_t height);

}  // namespace shapewell::frontend
