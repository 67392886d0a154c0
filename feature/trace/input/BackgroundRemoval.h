#pragma once

#include "trace/records/TraceInput.h"

// Clears the backdrop of an image before tracing: the colour touching the
// edges becomes transparent, and optionally every patch of it elsewhere too
// (the inside of a letter O).
namespace BackgroundRemoval {

// Never fails. Gives back `input` itself (same id) when nothing was cleared,
// else a new input with the cleared pixels; `input`'s bytes are never changed.
// Tolerance is per channel and clamped to 0...255. Cleared pixels lose their
// alpha; a premultiplied input loses its colour there too.
TraceInput remove(const TraceInput& input, int tolerance, bool removeEnclosed);

}  // namespace BackgroundRemoval
