#pragma once

#include <vector>

// The tracer-tool arguments of the default conversion settings, in order.
// The application's tests expect it to write them and the tool's tests expect
// the tool to read them, so the two ends cannot drift apart unseen.
inline const std::vector<const char*> defaultTracerArguments{
    "--colormode",
    "color",
    "--hierarchical",
    "stacked",
    "--color_precision",
    "8",
    "--gradient_step",
    "32",
    "--corner_threshold",
    "60",
    "--segment_length",
    "4.0",
    "--splice_threshold",
    "45",
    "--path_precision",
    "3",
    "--mode",
    "spline",
    "--filter_speckle",
    "5",
    "--fit_gradients",
    "true",
    "--gradient_stops",
    "8",
};
