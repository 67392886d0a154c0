// How much memory one session and one trace of it take, from the image's
// size and the configuration alone: callers check this before they decode
// an image, so a picture that cannot fit is refused instead of running the
// machine out of memory.
#pragma once

#include <cstdint>

#include "plx.h"

namespace plx {

// Peak bytes the engine allocates for a session of width x height pixels
// and one trace of it with this configuration: the session's copy of the
// pixels, the enlarged copy when the prepass enlarges or denoises, the
// road's working memory per traced pixel and a fixed allowance. Saturates
// at UINT64_MAX; 0 for an empty size.
uint64_t estimate_trace_bytes(uint32_t width, uint32_t height, const PLXConfig& config);

}  // namespace plx
