/*
 * Turns an input image and its settings into SVG by running an engine session, and keeps the
 * sessions so that later traces of the same input need not build one. A trace first tries the
 * session over the restored image when enhancement applies and otherwise takes the plain one. It
 * then translates the settings into a configuration that fits the image this session holds, runs
 * it and finishes the SVG at the input's own size. The session slots and the two remembered ids
 * are shared between threads and touched only under the mutex. Releasing an input empties its
 * slots and forgets its failed restoration.
 */
#include "trace/engines/NativeTraceEngine.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "settings/ConversionSettings.h"
#include "shell/Log.h"
#include "trace/engines/NativeSession.h"
#include "trace/engines/TraceMemoryRelease.h"
#include "trace/errors/CancellationError.h"
#include "trace/errors/VectorizationError.h"
#include "trace/input/ProxyScaling.h"
#include "trace/input/RestoreModel.h"
#include "trace/svg/FinishSVG.h"

namespace {

using Settings = ConversionSettings;

// Saturates where a plain cast would wrap: 3000000000 becomes 2147483647, not a negative number.
std::int32_t toI32(qint64 value) {
    return std::int32_t(std::clamp<qint64>(value, std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max()));
}

// Negative values become 0, so -1 cannot turn into 4294967295.
std::uint32_t toU32(qint64 value) {
    return std::uint32_t(std::clamp<qint64>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

// `high` must lie in 0...255: below 0 the clamp has no valid range, above 255 the cast would wrap.
std::uint8_t clampedByte(qint64 value, qint64 high) {
    return std::uint8_t(std::clamp<qint64>(value, 0, high));
}

std::uint8_t clusteringIndex(Settings::Clustering clustering) {
    switch (clustering) {
        case Settings::Clustering::colorCluster:
            return PLX_CLUSTERING_COLOR;
        case Settings::Clustering::blackAndWhite:
            return PLX_CLUSTERING_BINARY;
        case Settings::Clustering::watershed:
            return PLX_CLUSTERING_WATERSHED;
    }
    // Reached only by a value outside the enumeration. The switch has no default so that compilers
    // can warn when an enumerator is added and not handled.
    return PLX_CLUSTERING_COLOR;
}

std::uint8_t fitMode(Settings::CurveFittingMode mode) {
    switch (mode) {
        case Settings::CurveFittingMode::spline:
            return PLX_MODE_SPLINE;
        case Settings::CurveFittingMode::polygon:
            return PLX_MODE_POLYGON;
        case Settings::CurveFittingMode::pixel:
            return PLX_MODE_PIXEL;
    }
    return PLX_MODE_SPLINE;
}

// Whole milliseconds for the log; a non-finite duration shows as -1.
long long wholeMilliseconds(double milliseconds) {
    // The bound lies just under the largest long long, about 9.22e18. Converting a larger double
    // would be undefined, so such durations show as -1 too.
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) >= 9.0e18) return -1;
    return static_cast<long long>(std::trunc(milliseconds));
}

}  // namespace

NativeTraceEngine::NativeTraceEngine(RestoreModel& restorer) : m_restorer(restorer) {}

NativeTraceEngine::NativeTraceEngine() : NativeTraceEngine(RestoreModel::shared()) {}

NativeTraceEngine::~NativeTraceEngine() = default;

QString NativeTraceEngine::engineVersion() {
    return QString::fromUtf8(plx_version());
}

PLXConfig NativeTraceEngine::makeConfig(const ConversionSettings& settings, const TraceQuality& quality,
                                        bool prescaled) {
    PLXConfig config;
    // Gives every byte a fixed value, padding included, before the engine fills in its defaults.
    std::memset(&config, 0, sizeof config);
    // Must come before the assignments: fields not set below keep the engine's value, and a later
    // call would overwrite the settings.
    plx_config_default(&config);

    config.clustering = clusteringIndex(settings.clustering);
    config.hierarchical = settings.hierarchicalMode == Settings::HierarchicalMode::cutout
                              ? PLX_HIERARCHICAL_CUTOUT
                              : PLX_HIERARCHICAL_STACKED;
    config.mode = fitMode(settings.curveFittingMode);
    config.filter_speckle = toU32(settings.filterSpeckle);
    config.color_precision = toI32(settings.colorPrecision);
    // The engine's layer difference is the gradient step; `layerDifference` is carried only.
    config.layer_difference = toI32(settings.gradientStep);
    config.corner_threshold = toI32(settings.cornerThreshold);
    config.length_threshold = settings.segmentLength;
    config.splice_threshold = toI32(settings.spliceThreshold);
    config.simplify = settings.simplifyTolerance;
    config.path_precision = toI32(settings.pathPrecision);
    // An explicit `maxColors` wins over the quantizing switch. With `maxColors` 0, quantizing on
    // and a count of 1 the engine gets 2, while a `maxColors` of 1 is passed on as 1.
    if (settings.maxColors >= 1)
        config.max_colors = toU32(settings.maxColors);
    else if (settings.quantizeColors)
        config.max_colors = toU32(std::max<qint64>(settings.quantizedColorCount, 2));
    else
        config.max_colors = 0;
    config.optimize = clampedByte(settings.optimizeLevel, PLX_OPTIMIZE_MORE);
    // Clamped while still 64 bits wide, so a negative value lands on the lower bound instead of
    // wrapping to a huge unsigned one.
    config.watershed_detail =
        std::uint32_t(std::clamp<qint64>(settings.watershedDetail, Settings::watershedDetailRange.lowerBound,
                                         Settings::watershedDetailRange.upperBound));
    const std::uint8_t threshold = clampedByte(settings.binaryThreshold, 255);
    // `invert` counts for black-and-white clustering only. It mirrors the threshold: 100 becomes
    // 155. The threshold is already within 0...255, so the subtraction cannot go below 0.
    const bool inverted = settings.clustering == Settings::Clustering::blackAndWhite && settings.invert;
    config.binary_threshold = inverted ? std::uint8_t(255 - threshold) : threshold;
    config.binary_adaptive = settings.binaryAdaptive ? 1 : 0;
    // The adaptive window and offset keep the engine's defaults.
    config.fit_gradients = settings.fitGradients ? 1 : 0;
    // A gradient needs a start and an end, so 0, 1 and negative counts all become 2.
    config.gradient_stops = toU32(std::max<qint64>(settings.gradientStops, 2));
    config.clean_bands = settings.cleanBands ? 1 : 0;
    config.group_by_fill = settings.groupByFill ? 1 : 0;
    config.shape_primitives = settings.shapePrimitives ? 1 : 0;
    config.output_style =
        settings.outputStyle == Settings::OutputStyle::strokeEdges ? PLX_OUTPUT_OUTLINE : PLX_OUTPUT_FILLED;
    // A proxy is traced at its reduced size, so any enlargement in the settings is ignored here.
    if (quality.isProxy()) {
        config.upscale = 1.0;
        config.prescaled = 0;
    } else {
        // NaN needs its own test because std::max(NaN, 1.0) returns NaN. Factors below 1, such as
        // 0.5, become 1.0.
        config.upscale = std::isnan(settings.upscale) ? 1.0 : std::max(settings.upscale, 1.0);
        // The flag is set only along with a factor above 1, so an image that was not enlarged is
        // never marked as prescaled.
        config.prescaled = prescaled && config.upscale > 1.0 ? 1 : 0;
    }
    config.denoise = clampedByte(settings.denoise, PLX_DENOISE_DOMINANT);
    return config;
}

double NativeTraceEngine::overallProgress(std::uint8_t phase, float fraction) {
    // std::clamp would let NaN through, since every comparison with it is false.
    const double f = std::isnan(fraction) ? 0.0 : std::clamp(double(fraction), 0.0, 1.0);
    // Phase 2 at fraction 0.5 gives (2 + 0.5) * 0.25 = 0.625. Phase 7 counts as 3, so the result
    // never exceeds 1.
    return (double(std::min<std::uint8_t>(phase, 3)) + f) * 0.25;
}

void NativeTraceEngine::raiseEngineFailure(const QString& text) {
    // Tested before the logging, so a cancelled trace leaves no critical entry. The match is exact
    // and case-sensitive; any other text counts as a failure.
    if (text == QLatin1StringView("cancelled")) throw CancellationError();
    qCCritical(Log::vectorizer(), "native trace failed: %s", qUtf8Printable(text));
    throw VectorizationError::shapewellFailed(text);
}

QByteArray NativeTraceEngine::trace(const TraceInput& input, const ConversionSettings& settings,
                                    const TraceQuality& quality, const CancelToken& cancel,
                                    const Progress& progress) {
    // The null pointer means the caller's pixels are left alone.
    return traceInput(input, settings, quality, cancel, progress, nullptr);
}

QByteArray NativeTraceEngine::traceOnce(TraceInput input, const ConversionSettings& settings,
                                        const CancelToken& cancel, const Progress& progress) {
    // The same parameter goes in twice, as the input to read and as the one to strip of its
    // pixels. It is this function's own object, so the caller's variable is not changed.
    return traceInput(input, settings, TraceQuality::fullOnce(), cancel, progress, &input);
}

QByteArray NativeTraceEngine::traceInput(const TraceInput& input, const ConversionSettings& settings,
                                         const TraceQuality& quality, const CancelToken& cancel,
                                         const Progress& progress, TraceInput* handedOver) {
    // Declared first so that it is destroyed last, after this function's own reference to the
    // session has gone.
    const TraceMemoryRelease::Work work;
    cancel.throwIfCancelled();
    input.requireMatchingPixels();
    // Read up front because the size is still needed at the end, when handed-over pixels are
    // already gone.
    const qint64 width = input.width();
    const qint64 height = input.height();
    const qint64 longer = std::max(width, height);
    const qint64 shorter = std::min(width, height);
    const double effectiveUpscale = settings.effectiveUpscale(width, height);

    std::shared_ptr<NativeSession> chosen;
    PLXConfig config;
    // With the limits of 1024 and 32, an 800 by 600 input passes both side tests, 2000 by 600
    // fails the first and 800 by 20 the second. Testing that the pixels fit the engine avoids
    // restoring an image that it would refuse.
    const bool restore = !quality.isProxy() && settings.enhance && effectiveUpscale > 1.0 &&
                         longer <= RestoreModel::maxSide && shorter >= RestoreModel::minSide &&
                         NativeSession::pixelsFitEngine(input);
    if (restore) {
        // A null result is no error here: `chosen` stays empty and the plain branch below takes
        // over.
        chosen = restoringSession(input);
        if (chosen) {
            {
                const QMutexLocker locker(&m_lock);
                // From here on `stats` reads the restored session for this input, even if this
                // trace is then cancelled.
                m_tracedRestoredID = input.id();
            }
            cancel.throwIfCancelled();
            // The restored image is already twice the size: the engine must not enlarge it again.
            ConversionSettings restored = settings;
            // Replaces the requested factor by the one the restored image really has. Together
            // with the prescaled flag this tells the engine the scale of the pixels it holds.
            restored.upscale = 2.0;
            config = makeConfig(restored, quality, true);
        }
    }
    if (!chosen) {
        chosen = session(input, quality);
        ConversionSettings adjusted = settings;
        // makeConfig expects a resolved factor, so the effective one replaces the setting as
        // stored.
        adjusted.upscale = effectiveUpscale;
        if (quality.isProxy()) {
            // Making the session may take a while; a cancel that arrived meanwhile ends the trace
            // before the engine starts.
            cancel.throwIfCancelled();
            const qint64 d = quality.maxDimension();
            // The ratio by which the proxy is smaller, used to adapt the settings to it. A 4000 by
            // 3000 input at limit 1000 gives 0.25; a limit of 0 or one not below the longer side
            // gives 1.0.
            const double s = longer >= 1 && d >= 1 && d < longer ? double(d) / double(longer) : 1.0;
            config = makeConfig(ProxyScaling::scaled(adjusted, s), quality, false);
        } else {
            {
                const QMutexLocker locker(&m_lock);
                // The latest full trace is now a plain one, so `stats` must read the full session
                // even while a restored session for this input is still cached.
                m_tracedRestoredID.reset();
            }
            cancel.throwIfCancelled();
            config = makeConfig(adjusted, quality, false);
        }
    }

    // Must follow the making of the session, which reads the pixels. `input` may be this very
    // object, so nothing below may use its pixels.
    if (handedOver) handedOver->releasePixels();
    // Runs without the lock. The local shared pointer keeps the session alive even if `release`
    // empties its slot in the meantime.
    const QByteArray svg = chosen->trace(config, cancel, progress);

    if (const std::optional<TraceStats> stats = chosen->stats()) {
        qCDebug(Log::vectorizer(),
                "native trace %lld×%lld in %lld ms: %lld paths, %lld nodes, %lld fills, %lld gradients",
                static_cast<long long>(stats->width), static_cast<long long>(stats->height),
                wholeMilliseconds(stats->milliseconds), static_cast<long long>(stats->paths),
                static_cast<long long>(stats->nodes), static_cast<long long>(stats->fills),
                static_cast<long long>(stats->gradients));
    }
    // The size is that of the original input, not of the shrunk or doubled image that was traced.
    return finishSVG(svg, quality, width, height);
}

// Looks up without ever building. A proxy must match in both id and size, so the same input at
// another limit is a miss. The caller gets its own shared pointer, which stays valid after the
// lock is released.
std::shared_ptr<NativeSession> NativeTraceEngine::cachedSession(const TraceInput& input,
                                                                const TraceQuality& quality) {
    const QMutexLocker locker(&m_lock);
    if (quality.isProxy()) {
        if (m_proxySession && m_proxySession->id == input.id() &&
            m_proxySession->maxDimension == quality.maxDimension())
            return m_proxySession->session;
        return nullptr;
    }
    if (m_fullSession && m_fullSession->id == input.id()) return m_fullSession->session;
    return nullptr;
}

std::shared_ptr<NativeSession> NativeTraceEngine::session(const TraceInput& input,
                                                          const TraceQuality& quality) {
    if (std::shared_ptr<NativeSession> hit = cachedSession(input, quality)) return hit;

    // Made without the lock so that other traces are not held up. Two threads that miss at once
    // each make a session: the later store keeps the slot, and each caller goes on with its own.
    std::shared_ptr<NativeSession> made = NativeSession::make(
        input, quality.isProxy() ? std::optional<int>(quality.maxDimension()) : std::nullopt,
        quality.isSingleTrace());

    // The replaced session is let go of after the lock: its destruction waits
    // for its executor and frees the engine's copy of the image.
    std::shared_ptr<NativeSession> replaced;
    {
        const QMutexLocker locker(&m_lock);
        if (quality.isProxy()) {
            // Leaves the old slot with an empty session until the next line fills it, which no
            // other thread can see because both happen under one lock.
            if (m_proxySession) replaced = std::move(m_proxySession->session);
            m_proxySession = ProxySlot{input.id(), quality.maxDimension(), made};
        } else {
            if (m_fullSession) replaced = std::move(m_fullSession->session);
            m_fullSession = FullSlot{input.id(), made};
        }
    }
    return made;
}

std::shared_ptr<NativeSession> NativeTraceEngine::restoringSession(const TraceInput& input) {
    {
        const QMutexLocker locker(&m_lock);
        // An empty optional equals no id, so this passes as long as no failure is remembered.
        if (m_restoreFailedID == input.id()) return nullptr;
        if (m_restoredSession && m_restoredSession->id == input.id()) return m_restoredSession->session;
    }
    QString failure;
    try {
        // The restoration belongs to making this session, so it runs before the lock is taken
        // again.
        std::shared_ptr<NativeSession> made = NativeSession::make(input, m_restorer);
        std::shared_ptr<NativeSession> replaced;  // let go of after the lock
        {
            const QMutexLocker locker(&m_lock);
            if (m_restoredSession) replaced = std::move(m_restoredSession->session);
            m_restoredSession = FullSlot{input.id(), made};
        }
        return made;
    } catch (const CancellationError&) {
        // Not remembered as a failure, so a later trace of this input may try again. The caller
        // goes on to the plain path, which checks its own token.
        return nullptr;
    } catch (const PipelineError& error) {
        failure = error.errorDescription();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        // Catches whatever is left, since the caller relies on a null result and handles no
        // exception from here.
        failure = QStringLiteral("unknown error");
    }
    qCCritical(Log::vectorizer(), "enhance failed, tracing without it: %s", qUtf8Printable(failure));
    const QMutexLocker locker(&m_lock);
    m_restoreFailedID = input.id();
    return nullptr;
}

// Sessions are moved out under the lock and dropped after it, because resetting a slot directly
// could destroy its session while the lock is held. A trace still running holds its own pointer,
// so its session lives until that trace lets go.
void NativeTraceEngine::release(const QUuid& inputId) {
    std::shared_ptr<NativeSession> full;
    std::shared_ptr<NativeSession> proxy;
    std::shared_ptr<NativeSession> restored;
    {
        const QMutexLocker locker(&m_lock);
        if (m_fullSession && m_fullSession->id == inputId) {
            full = std::move(m_fullSession->session);
            m_fullSession.reset();
        }
        if (m_proxySession && m_proxySession->id == inputId) {
            proxy = std::move(m_proxySession->session);
            m_proxySession.reset();
        }
        if (m_restoredSession && m_restoredSession->id == inputId) {
            restored = std::move(m_restoredSession->session);
            m_restoredSession.reset();
        }
        // Lets the input be restored anew if it is traced again after the release.
        if (m_restoreFailedID == inputId) m_restoreFailedID.reset();
        if (m_tracedRestoredID == inputId) m_tracedRestoredID.reset();
    }
    // No session was dropped, so there is no memory to hand back.
    if (!full && !proxy && !restored) return;
    // Sessions end here (each waits for its executor); then their memory can go back.
    full.reset();
    proxy.reset();
    restored.reset();
    TraceMemoryRelease::releaseIfIdle();
}

std::optional<TraceStats> NativeTraceEngine::stats(const TraceInput& input, const TraceQuality& quality) {
    if (!quality.isProxy()) {
        std::shared_ptr<NativeSession> restored;
        {
            const QMutexLocker locker(&m_lock);
            // The slot must be checked as well as the mark: another input may have replaced the
            // restored session since that trace.
            if (m_tracedRestoredID == input.id() && m_restoredSession && m_restoredSession->id == input.id())
                restored = m_restoredSession->session;
        }
        if (restored) return restored->stats();
    }
    // Asking for statistics never builds a session, so an input that has none cached gives no
    // result.
    const std::shared_ptr<NativeSession> found = cachedSession(input, quality);
    if (!found) return std::nullopt;
    return found->stats();
}
