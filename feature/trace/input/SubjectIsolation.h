#pragma once

#include <vector>

#include "trace/input/ForegroundSegmenter.h"
#include "trace/records/CancelToken.h"
#include "trace/records/TraceInput.h"

// Lifts the main subject off its background (stickers, cut-outs): a
// foreground mask of every detected object, softened by a 3 x 3 box blur,
// is multiplied into alpha. Every failure is a VectorizationError.
namespace SubjectIsolation {

// The segmenter `isolate` uses unless given another: GrabCutSegmenter.
const ForegroundSegmenter& defaultSegmenter();

// Throws CancellationError when `cancel` has already fired; once started
// the work runs to its end. Blocks: call it off the GUI thread.
TraceInput isolate(const TraceInput& input, const CancelToken& cancel);
TraceInput isolate(const TraceInput& input, const ForegroundSegmenter& segmenter, const CancelToken& cancel);

// The work itself: segment, take every instance of the first observation,
// mask at the image's size, feather, apply. Throws noSubjectFound when the
// segmenter finds nothing.
TraceInput isolateNow(const TraceInput& input, const ForegroundSegmenter& segmenter);

// The mask as width * height floats (resampled when its size differs),
// feathered with the edge values extended beyond the border.
std::vector<float> maskValues(const ForegroundMask& mask, int width, int height);

// A new input with alpha (and, when premultiplied, colour) multiplied by the
// mask value per pixel; values of 1 or more leave a pixel untouched, values
// of 0 or less clear it. `values` must hold width * height entries.
TraceInput applyMask(const std::vector<float>& values, const TraceInput& input);

}  // namespace SubjectIsolation
