// The two halves of the watershed that the session calls directly, so that
// it can keep the basins of its image for every later watershed trace:
// compute_basins (a pure function of the image) and segment_basins.
#pragma once

#include "frontend/watershed/basins.h"
#include "frontend/watershed/segment.h"
