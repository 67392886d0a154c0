#pragma once

#include <QDateTime>
#include <optional>

// What the live re-trace of a preview is doing, as the inspector shows it.
// Filled by the preview from its trace session; compared field by field.
struct TraceStatus {
    // A trace is running now, since `startedAt` (absent: no start recorded).
    bool isTracing = false;
    std::optional<QDateTime> startedAt;
    // The result on screen is a reduced trace made at this longer side.
    bool isProxy = false;
    std::optional<qint64> proxyMaxDimension;
    // Seconds the trace of the result on screen took.
    std::optional<double> duration;

    bool operator==(const TraceStatus& other) const = default;
};
