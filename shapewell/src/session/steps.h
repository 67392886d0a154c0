// Where the long steps of a trace begin. Each marks its start on the
// trace's thread, so that a test can act at a known point inside a stage
// (cancel there, or hold the trace there while another thread cancels it)
// and see which steps still began after that. Nothing watches outside
// tests: a mark is then one atomic load.
#pragma once

#include <cstdint>

namespace shapewell {

class CancelFlag;

namespace steps {

enum class Step : uint8_t {
    WatershedBasins,   // the spanning tree and saliencies of the image
    WatershedRegions,  // basins cut, labelled and refined
    WatershedLayers,   // basins merged, final regions and their layers
    MosaicGradients,   // the gradient fit of the mosaic's partition
    LabelCleaning,     // thin bands and ragged borders voted away
    MosaicShapes,      // the partition's boundaries fitted into shapes
};

class Watcher {
public:
    virtual ~Watcher() = default;
    // As `step` begins, on the trace's thread; `cancel` is the trace's flag.
    virtual void begun(Step step, const CancelFlag& cancel) = 0;
};

// One watcher for the process, or none. It must stay until every trace that
// may mark has returned.
void watch(Watcher* watcher);

void begin(Step step, const CancelFlag& cancel);

}  // namespace steps
}  // namespace shapewell
