#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "settings/ConversionSettings.h"
#include "trace/engines/TraceEngine.h"
#include "trace/records/CancelToken.h"
#include "trace/records/TraceInput.h"
#include "trace/records/TraceQuality.h"
#include "trace/records/TraceState.h"

class QThreadPool;

// Re-traces one image live while its tracing options are edited in the
// preview. Requests are debounced; while the user interacts (or while no full
// trace is known to be quick) a reduced proxy is traced, and a pause upgrades
// it to full quality. The last four full results are kept by settings.
//
// Threading contract:
// - The session belongs to the thread that created it (the GUI thread). Every
//   public function must be called there, and every signal is emitted there;
//   the session's fields are touched by no other thread, so they need no lock.
// - Traces run on the thread pool (setThreadPool; the global pool by default)
//   with a CancelToken; their results come back to the session's thread as
//   queued calls. A result that arrives after a newer trace started, after
//   cancel(), or after the session was destroyed is dropped.
// - stateChanged carries a copy of the whole snapshot and is emitted
//   synchronously at every publication, so an observer on the GUI thread
//   always holds the newest state; each snapshot replaces every earlier one.
// - While a settledSVG caller waits, the session traces at full quality
//   only, so the awaited trace is never traded for a proxy.
// - settledSVG and fullSVG answer with a QFuture. The futures of settledSVG
//   finish on the session's thread, each exactly once, with the SVG or with
//   an error (CancellationError, or the engine's error); never wait on one
//   with waitForFinished() from the session's thread: continue it with
//   then(context, ...) instead. Destroying the session fails its waiters with
//   CancellationError.
// - The engine is shared: traces hold it (and the input) until they end, even
//   when the session is gone.
class TraceSession final : public QObject {
    Q_OBJECT

public:
    // Wall-clock time; used for startedAt and the timing of traces.
    using Clock = std::function<QDateTime()>;

    // The values the preview creates its session with.
    static constexpr std::chrono::milliseconds previewDebounce{120};
    static constexpr std::chrono::milliseconds previewIdleDelay{400};
    static constexpr qint64 previewProxyDimension = 1024;
    // The proxy dimension once the first proxy proved slow.
    static constexpr qint64 reducedProxyDimension = 768;
    // A trace taking at most this long (seconds) counts as fast.
    static constexpr double fastTraceSeconds = 0.7;
    static constexpr int fullResultCapacity = 4;

    struct FullResult {
        ConversionSettings settings;
        QByteArray svg;
        std::optional<double> duration;
    };

    // `svg` is what is on screen already and `duration` the seconds it took
    // (both may be absent). Publishes nothing.
    TraceSession(TraceInput input, std::shared_ptr<TraceEngine> engine, std::optional<QByteArray> svg,
                 std::optional<double> duration, std::chrono::milliseconds debounce,
                 std::chrono::milliseconds idleDelay, qint64 proxyDimension, QObject* parent = nullptr);
    ~TraceSession() override;

    TraceSession(const TraceSession&) = delete;
    TraceSession& operator=(const TraceSession&) = delete;

    // The pool must outlive every trace started on it.
    void setThreadPool(QThreadPool* pool);
    void setClock(Clock clock);

    TraceState state() const { return m_state; }
    std::optional<ConversionSettings> requested() const { return m_requested; }
    const TraceInput& input() const { return m_input; }
    const std::shared_ptr<TraceEngine>& engine() const { return m_engine; }
    qint64 proxyDimension() const { return m_proxyDimension; }

    // The newest cached full result of these settings.
    std::optional<FullResult> fullResult(const ConversionSettings& settings) const;

    // The first settings of the inspector: they become the requested ones and
    // the opening SVG counts as their full result. Publishes; traces nothing.
    void seed(const ConversionSettings& settings);
    // An edit; `interacting` while a control is still being dragged or typed
    // into. A change of settings fails the waiters with CancellationError.
    void request(const ConversionSettings& settings, bool interacting);
    // Forgets the traced results and traces the requested settings again.
    void invalidate();
    // Stops every pending and running trace and fails the waiters with
    // CancellationError. The SVG on screen and the caches stay.
    void cancel();

    // The full-quality SVG of the requested settings: from the cache, or
    // when the trace now running (started here if need be) ends. Fails with
    // VectorizationError::outputNotFound when nothing was requested and there
    // is no SVG, with the error of a known failed full trace of these
    // settings, or with CancellationError when the settings change or the
    // trace is cancelled.
    QFuture<QByteArray> settledSVG();

    // A full-quality SVG of any settings: the cached one, or a trace of its
    // own (on the pool, reporting to `progress`, stopped by `cancel`) whose
    // result is neither stored nor shown. The future may finish on any thread.
    QFuture<QByteArray> fullSVG(const ConversionSettings& settings, TraceEngine::Progress progress = {},
                                CancelToken cancel = {});

signals:
    void stateChanged(const TraceState& state);

private:
    struct Running {
        ConversionSettings settings;
        TraceQuality quality;
        QDateTime startedAt;
        // Tells a trace from an earlier one of the same settings and quality.
        quint64 serial;
    };
    struct ProxyResult {
        ConversionSettings settings;
        QByteArray svg;
    };
    struct Failure {
        ConversionSettings settings;
        TraceQuality quality;
        std::exception_ptr error;
    };
    class Link;

    void storeFullResult(FullResult result);
    void scheduleDebounced();
    void scheduleIdle();
    void update(bool idle);
    void startTrace(const ConversionSettings& settings, const TraceQuality& quality);
    void finish(quint64 serial, const QByteArray& svg, const std::exception_ptr& error);
    void stopTrace();
    void resumeWaiters(const QByteArray& svg);
    void failWaiters(const std::exception_ptr& error);
    void publish();
    bool isRunning(const ConversionSettings& settings, const TraceQuality& quality) const;

    TraceInput m_input;
    std::shared_ptr<TraceEngine> m_engine;
    QTimer m_debounceTimer;
    QTimer m_idleTimer;
    qint64 m_proxyDimension;
    bool m_proxyMeasured = false;
    std::optional<double> m_lastFullDuration;
    TraceState m_state;
    std::optional<ConversionSettings> m_requested;
    bool m_interacting = false;
    std::vector<FullResult> m_fullResults;  // oldest first
    std::optional<ProxyResult> m_proxyResult;
    std::optional<Running> m_running;
    std::optional<CancelToken> m_traceCancel;
    std::optional<Failure> m_lastFailure;
    std::vector<QPromise<QByteArray>> m_waiters;
    quint64 m_nextSerial = 1;
    std::shared_ptr<Link> m_link;
    QThreadPool* m_pool;
    Clock m_clock;
};
