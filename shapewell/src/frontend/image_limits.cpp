/*
 * Turns the pixel limit into a yes or no answer, and that answer into an optional error that a
 * front end can return before it allocates anything.
 */
#include "frontend/image_limits.h"

#include <string>

namespace shapewell::frontend {

bool fits_trace_limit(uint64_t width, uint64_t height) {
    // An empty image passes, however long its other side is.
    if (width == 0 || height == 0) return true;
    if (width >= kMaxTracePixels || height >= kMaxTracePixels) return false;
    return width * height < kMaxTracePixels;  // both factors below 2^31: no overflow
}

std::optional<TraceError> refuse_oversized(uint64_t width, uint64_t height) {
    if (fits_trace_limit(width, height)) return std::nullopt;
    return TraceError::unsupported("image of " + std::to_string(width) + "x" + std::to_string(height) +
                                   " pixels is too large to trace");
}

}  // namespace shapewell::frontend
