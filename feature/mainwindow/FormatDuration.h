#pragma once

#include <QString>

// The duration text of task rows and of the trace inspector: "0.4s" below a
// second, "59s" below a minute, then "2m 5s" (no hours, seconds unpadded).
// Locale-independent. Callers pass finite durations.
QString formatDuration(double seconds);
