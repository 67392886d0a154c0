// What the gradient driver asks of a group's samples: the model errors of
// its best description, and whether two groups fit one description well
// enough to merge. Model sums stop as soon as the answer is settled.
#pragma once

#include <cstdint>
#include <optional>

#include "colorfit/gradient/models.h"

namespace shapewell::colorfit::gradient {

// What fit_gradient with the search learns about a sample set, with model
// sums stopped at the flat-fill error: past it a model can neither lower
// the cost nor explain any share of the variance.
struct ModelErrors {
    double flat = 0.0;
    ModelError lin, rad;        // none unless there are 64 samples and a spread
    double cx = 0.0, cy = 0.0;  // the searched centre when rad.fitted
};

ModelErrors model_errors(SampleFitter& fitter, uint64_t stops);

// fit_gradient's choice: the radial model only when strictly better.
bool radial_chosen(const ModelErrors& m);

// fit_cost(samples, stops, true).cost.
double region_cost(const ModelErrors& m);

// The merge test of two groups on their joint samples: the joint cost
// (sum / count) when one description fits them well enough, else none.
// Same decision as taking fit_cost without, and for a radial fit near the
// limit with, the centre search; model sums stop early only where the
// outcome is already settled. When the search ran, `searched` receives
// what it found, which settles a final fit on the same samples: a passing
// cost makes the chosen error exact, and a linear error cut short lies
// above the radial one.
std::optional<double> merged_cost(SampleFitter& fitter, uint64_t stops, double limit,
                                  std::optional<ModelErrors>& searched);

}  // namespace shapewell::colorfit::gradient
