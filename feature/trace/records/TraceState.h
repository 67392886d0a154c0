#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QtGlobal>
#include <exception>
#include <optional>

#include "settings/ConversionSettings.h"
#include "trace/records/TraceQuality.h"

// One snapshot of a live trace session: what the preview draws. A plain
// value, copied freely between threads.
struct TraceState {
    // The SVG on screen; absent when the session began without one and
    // nothing has been traced yet.
    std::optional<QByteArray> svg;
    // The settings `svg` was traced with (after seeding, the seeded ones).
    std::optional<ConversionSettings> settings;
    // `svg` is a trace of the image reduced to `proxyMaxDimension`.
    bool isProxy = false;
    std::optional<qint64> proxyMaxDimension;
    // A trace is in flight, at `tracingQuality`, since `startedAt`.
    bool isTracing = false;
    std::optional<TraceQuality> tracingQuality;
    std::optional<QDateTime> startedAt;
    // Seconds the trace that produced `svg` took.
    std::optional<double> duration;
    // The error of the last failed trace; null when there is none. Usually a
    // PipelineError; rethrow it to read its description.
    std::exception_ptr error;

    TraceState() = default;
    explicit TraceState(std::optional<QByteArray> svg) : svg(std::move(svg)) {}
};

Q_DECLARE_METATYPE(TraceState)
