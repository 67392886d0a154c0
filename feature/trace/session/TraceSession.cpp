/*
 * Decides which trace of the image runs next and carries its result back to the session's thread.
 * An edit sets the requested settings and restarts the debounce timer; update() then answers from
 * the cache or picks a proxy or full trace, startTrace() hands it to the pool, and finish()
 * receives the result through the Link. A finished proxy starts the idle timer, whose update()
 * asks for full quality. finish() ignores a result whose serial is no longer the running one, so
 * clearing m_running is enough to let go of a trace.
 */
#include "trace/session/TraceSession.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <mutex>
#include <utility>

#include "shell/SettingsStore.h"
#include "trace/errors/CancellationError.h"
#include "trace/errors/VectorizationError.h"
#include "trace/input/TraceMemoryBudget.h"

// The way back from a pool thread to the session. The session severs it
// before it goes, so a trace ending late posts nothing; a call posted
// earlier is discarded with the session's other pending events.
class TraceSession::Link final {
public:
    explicit Link(TraceSession* session) : m_session(session) {}

    template <typename F>
    void post(F call) {
        // Held across the check and the queueing: sever() cannot return in between, so the session
        // is still alive when invokeMethod receives it.
        const std::lock_guard lock(m_mutex);
        if (!m_session) return;
        TraceSession* session = m_session;
        QMetaObject::invokeMethod(
            session, [session, call = std::move(call)]() mutable { call(*session); }, Qt::QueuedConnection);
    }

    void sever() {
        const std::lock_guard lock(m_mutex);
        m_session = nullptr;
    }

private:
    std::mutex m_mutex;
    TraceSession* m_session;
};

namespace {

// A full-quality trace that cannot fit in memory is refused before it starts.
void checkFullTrace(const TraceInput& input, const ConversionSettings& settings) {
    TraceMemoryBudget::check(input.width(), input.height(), settings,
                             TraceMemoryBudget::budget(SettingsStore::shared()));
}

std::exception_ptr cancellation() {
    return std::make_exception_ptr(CancellationError());
}

// A result is added between start() and finish(); a promise destroyed unfinished would cancel its
// future instead of delivering the SVG.
QFuture<QByteArray> readyFuture(const QByteArray& svg) {
    QPromise<QByteArray> promise;
    promise.start();
    promise.addResult(svg);
    promise.finish();
    return promise.future();
}

QFuture<QByteArray> failedFuture(const std::exception_ptr& error) {
    QPromise<QByteArray> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

}  // namespace

TraceSession::TraceSession(TraceInput input, std::shared_ptr<TraceEngine> engine,
                           std::optional<QByteArray> svg, std::optional<double> duration,
                           std::chrono::milliseconds debounce, std::chrono::milliseconds idleDelay,
                           qint64 proxyDimension, QObject* parent)
    : QObject(parent),
      m_input(std::move(input)),
      m_engine(std::move(engine)),
      m_proxyDimension(proxyDimension),
      m_lastFullDuration(duration),
      m_state(std::move(svg)),
      m_link(std::make_shared<Link>(this)),
      m_pool(QThreadPool::globalInstance()),
      m_clock([] { return QDateTime::currentDateTimeUtc(); }) {
    Q_ASSERT(m_engine);
    m_state.duration = duration;
    m_debounceTimer.setSingleShot(true);
    m_debounceTimer.setInterval(debounce);
    // Both timers end in update(); only the idle one insists on full quality.
    connect(&m_debounceTimer, &QTimer::timeout, this, [this] { update(false); });
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idleDelay);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { update(true); });
}

TraceSession::~TraceSession() {
    // Comes first, so that no worker can queue a call to a session already being taken apart.
    m_link->sever();
    if (m_traceCancel) m_traceCancel->cancel();
    failWaiters(cancellation());
    // The engine's cached sessions for this image go with its window; off this thread, since
    // releasing waits for a cancelled trace to stop.
    m_pool->start([engine = m_engine, id = m_input.id()] { engine->release(id); });
}

void TraceSession::setThreadPool(QThreadPool* pool) {
    Q_ASSERT(pool);
    m_pool = pool;
}

void TraceSession::setClock(Clock clock) {
    Q_ASSERT(clock);
    m_clock = std::move(clock);
}

// Searches from the newest end. A hit does not move the entry, so results are dropped in the order
// they were stored, not by last use.
std::optional<TraceSession::FullResult> TraceSession::fullResult(const ConversionSettings& settings) const {
    const auto found = std::find_if(m_fullResults.rbegin(), m_fullResults.rend(),
                                    [&](const FullResult& result) { return result.settings == settings; });
    if (found == m_fullResults.rend()) return std::nullopt;
    return *found;
}

void TraceSession::storeFullResult(FullResult result) {
    // Removing the entry of equal settings first keeps one result per settings and makes a
    // re-trace the newest. With a capacity of 4, a fifth distinct result drops the first.
    std::erase_if(m_fullResults, [&](const FullResult& kept) { return kept.settings == result.settings; });
    m_fullResults.push_back(std::move(result));
    while (m_fullResults.size() > static_cast<std::size_t>(fullResultCapacity))
        m_fullResults.erase(m_fullResults.begin());
}

void TraceSession::seed(const ConversionSettings& settings) {
    Q_ASSERT(QThread::currentThread() == thread());
    // Waiters of other settings would otherwise wait for a result nobody traces.
    if (m_requested != settings) failWaiters(cancellation());
    m_requested = settings;
    m_state.settings = settings;
    // The opening SVG is credited to these settings only while nothing is cached; later the SVG on
    // screen may belong to other settings. A following request for the seeded settings then finds
    // it in the cache and traces nothing.
    if (m_fullResults.empty() && m_state.svg) {
        storeFullResult(FullResult{settings, *m_state.svg, m_lastFullDuration});
        resumeWaiters(*m_state.svg);
    }
    publish();
}

void TraceSession::request(const ConversionSettings& settings, bool interacting) {
    Q_ASSERT(QThread::currentThread() == thread());
    m_interacting = interacting;
    // Compared before m_requested is overwritten. A repeat of the same settings, such as the end
    // of a drag, keeps its waiters but still restarts the debounce.
    const bool changed = m_requested != settings;
    m_requested = settings;
    // An upgrade pending for the previous settings would otherwise fire during the debounce. The
    // trace in flight is left alone until update() knows whether it is still wanted.
    m_idleTimer.stop();
    if (changed) failWaiters(cancellation());
    scheduleDebounced();
}

void TraceSession::invalidate() {
    Q_ASSERT(QThread::currentThread() == thread());
    // The SVG on screen and m_lastFullDuration stay, so an image known to trace quickly is traced
    // again at full quality without a proxy first.
    m_fullResults.clear();
    m_proxyResult.reset();
    scheduleDebounced();
}

void TraceSession::cancel() {
    Q_ASSERT(QThread::currentThread() == thread());
    m_debounceTimer.stop();
    m_idleTimer.stop();
    // Clears m_running, so a result already queued fails the serial test in finish(). m_requested
    // stays, and a later settledSVG() can start the trace again.
    stopTrace();
    failWaiters(cancellation());
    if (m_state.isTracing) {
        m_state.isTracing = false;
        m_state.tracingQuality.reset();
        m_state.startedAt.reset();
        publish();
    }
}

QFuture<QByteArray> TraceSession::settledSVG() {
    Q_ASSERT(QThread::currentThread() == thread());
    if (!m_requested) {
        if (m_state.svg) return readyFuture(*m_state.svg);
        return failedFuture(std::make_exception_ptr(VectorizationError::outputNotFound()));
    }
    // A copy, because startTrace() publishes synchronously and an observer may change m_requested
    // while the reference is in use.
    const ConversionSettings settings = *m_requested;
    if (const auto cached = fullResult(settings)) return readyFuture(cached->svg);
    // A failed full trace is not retried by waiting.
    if (m_lastFailure && m_lastFailure->settings == settings && !m_lastFailure->quality.isProxy() &&
        !m_running)
        return failedFuture(m_lastFailure->error);

    // The full trace starts now, so neither a delayed proxy nor a second upgrade is needed. A full
    // trace of these settings already in flight is joined, not restarted.
    m_debounceTimer.stop();
    m_idleTimer.stop();
    if (!isRunning(settings, TraceQuality::full())) startTrace(settings, TraceQuality::full());
    QPromise<QByteArray> waiter;
    waiter.start();
    QFuture<QByteArray> future = waiter.future();
    m_waiters.push_back(std::move(waiter));
    return future;
}

QFuture<QByteArray> TraceSession::fullSVG(const ConversionSettings& settings, TraceEngine::Progress progress,
                                          CancelToken cancel) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (const auto cached = fullResult(settings)) return readyFuture(cached->svg);
    // QPromise can only be moved; the shared pointer keeps the closure copyable. The closure holds
    // no pointer to the session, so this trace may outlive it.
    auto promise = std::make_shared<QPromise<QByteArray>>();
    promise->start();
    QFuture<QByteArray> future = promise->future();
    m_pool->start([promise, engine = m_engine, input = m_input, settings, progress = std::move(progress),
                   cancel = std::move(cancel)] {
        try {
            // Inside the try block, so a refusal reaches the caller through the future like an
            // engine error. The InFlight object lives until the trace has returned or thrown.
            checkFullTrace(input, settings);
            const TraceMemoryBudget::InFlight inFlight;
            promise->addResult(engine->trace(input, settings, TraceQuality::full(), cancel, progress));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

void TraceSession::scheduleDebounced() {
    m_debounceTimer.start();
}

void TraceSession::scheduleIdle() {
    m_idleTimer.start();
}

// Runs when a timer fires, in this order: a cached full result is shown, a matching trace in
// flight is left to finish, and otherwise a new one replaces whatever runs.
void TraceSession::update(bool idle) {
    if (!m_requested) return;
    const ConversionSettings settings = *m_requested;

    if (const auto cached = fullResult(settings)) {
        if (m_running) stopTrace();
        if (!m_waiters.empty()) resumeWaiters(cached->svg);
        // Already on screen at full quality with nothing in flight: publishing again would only
        // repeat the same picture.
        if (m_state.settings == cached->settings && !m_state.isProxy && !m_state.isTracing) return;
        m_state.svg = cached->svg;
        m_state.settings = cached->settings;
        m_state.isProxy = false;
        m_state.proxyMaxDimension.reset();
        m_state.isTracing = false;
        m_state.tracingQuality.reset();
        m_state.startedAt.reset();
        m_state.duration = cached->duration;
        m_state.error = nullptr;
        publish();
        return;
    }

    // A waiter wants the full SVG; a proxy now would only postpone it.
    TraceQuality quality = TraceQuality::full();
    if (!idle && m_waiters.empty()) {
        // Full quality is chosen at once when nobody is dragging and either these settings already
        // have their proxy or the last full trace took at most 0.7 s.
        const bool fullIsQuick =
            !m_interacting && ((m_proxyResult && m_proxyResult->settings == settings) ||
                               (m_lastFullDuration && *m_lastFullDuration <= fastTraceSeconds));
        if (!fullIsQuick) {
            const qint64 longer = std::max(m_input.width(), m_input.height());
            const qint64 dimension = m_proxyDimension;
            // An image no larger than the proxy dimension is never proxied.
            if (longer >= 1 && dimension >= 1 && dimension < longer)
                quality = TraceQuality::proxy(static_cast<int>(dimension));
        }
    }
    if (isRunning(settings, quality)) return;
    startTrace(settings, quality);
}

void TraceSession::startTrace(const ConversionSettings& settings, const TraceQuality& quality) {
    // At most one trace belongs to the session at a time; the previous one is cancelled and
    // forgotten before the new serial is set. The old SVG stays in m_state until a result replaces
    // it.
    stopTrace();
    const QDateTime startedAt = m_clock();
    const quint64 serial = m_nextSerial++;
    m_running = Running{settings, quality, startedAt, serial};
    m_state.isTracing = true;
    m_state.tracingQuality = quality;
    m_state.startedAt = startedAt;
    m_state.error = nullptr;
    publish();

    const CancelToken cancel;
    m_traceCancel = cancel;
    m_pool->start([engine = m_engine, input = m_input, settings, quality, cancel, link = m_link, serial] {
        QByteArray svg;
        std::exception_ptr error;
        try {
            // An optional, since only full traces are checked against the budget and counted as in
            // flight. It is filled after the check, so a refused trace is never counted, and is
            // destroyed on an exception too.
            std::optional<TraceMemoryBudget::InFlight> inFlight;
            if (!quality.isProxy()) {
                checkFullTrace(input, settings);
                inFlight.emplace();
            }
            svg = engine->trace(input, settings, quality, cancel);
            // An engine may return normally although it was cancelled meanwhile; this turns such a
            // result into a cancellation.
            cancel.throwIfCancelled();
        } catch (...) {
            svg.clear();
            error = std::current_exception();
        }
        link->post([serial, svg = std::move(svg), error](TraceSession& session) {
            session.finish(serial, svg, error);
        });
    });
}

void TraceSession::finish(quint64 serial, const QByteArray& svg, const std::exception_ptr& error) {
    // Superseded and cancelled traces never reach the screen, the cache or the waiters.
    if (!m_running || m_running->serial != serial) return;
    const Running ran = *m_running;
    // Cleared before any waiter is answered: a continuation may call settledSVG() at once, and it
    // must not find this ended trace still running.
    m_running.reset();
    m_traceCancel.reset();
    // Measured from startTrace() to delivery here, so time spent queued in the pool counts as
    // well.
    const double elapsed = static_cast<double>(ran.startedAt.msecsTo(m_clock())) / 1000.0;
    // False when the settings were edited during the debounce while this trace still ran. Its
    // result is shown and stored, but the waiters now belong to the newer settings.
    const bool requestedNow = m_requested == ran.settings;

    if (error) {
        if (isCancellation(error)) {
            // The session cancels only traces it has already let go of, so
            // this one was stopped from elsewhere. Its waiters would wait
            // for a trace that nobody runs any more.
            if (!ran.quality.isProxy() && requestedNow) failWaiters(error);
        } else {
            m_state.error = error;
            // Recorded before the waiters fail, so one that asks again gets this error and not
            // another trace.
            m_lastFailure = Failure{ran.settings, ran.quality, error};
            if (!ran.quality.isProxy() && requestedNow) failWaiters(error);
        }
    } else {
        m_state.svg = svg;
        m_state.settings = ran.settings;
        m_state.isProxy = ran.quality.isProxy();
        m_state.duration = elapsed;
        m_state.error = nullptr;
        if (ran.quality.isProxy()) {
            m_state.proxyMaxDimension = ran.quality.maxDimension();
            m_proxyResult = ProxyResult{ran.settings, svg};
            // Only the session's first proxy is timed; the reduction is for good.
            if (!m_proxyMeasured) {
                m_proxyMeasured = true;
                // A first proxy at 1024 taking 0.9 s exceeds 0.7 s, so the following ones are made
                // at 768.
                if (elapsed > fastTraceSeconds) m_proxyDimension = reducedProxyDimension;
            }
            scheduleIdle();
        } else {
            m_state.proxyMaxDimension.reset();
            // Stored before the waiters resume, so a continuation that calls settledSVG() is
            // answered from the cache.
            storeFullResult(FullResult{ran.settings, svg, elapsed});
            m_lastFullDuration = elapsed;
            if (requestedNow) resumeWaiters(svg);
        }
    }
    m_state.isTracing = false;
    m_state.tracingQuality.reset();
    m_state.startedAt.reset();
    publish();
}

void TraceSession::stopTrace() {
    if (m_traceCancel) m_traceCancel->cancel();
    m_traceCancel.reset();
    m_running.reset();
}

void TraceSession::resumeWaiters(const QByteArray& svg) {
    // Swapped out first: finishing a promise can run a continuation that adds a new waiter, which
    // would otherwise invalidate this loop. failWaiters() does the same.
    std::vector<QPromise<QByteArray>> waiters;
    waiters.swap(m_waiters);
    for (auto& waiter : waiters) {
        waiter.addResult(svg);
        waiter.finish();
    }
}

void TraceSession::failWaiters(const std::exception_ptr& error) {
    std::vector<QPromise<QByteArray>> waiters;
    waiters.swap(m_waiters);
    for (auto& waiter : waiters) {
        waiter.setException(error);
        waiter.finish();
    }
}

void TraceSession::publish() {
    emit stateChanged(m_state);
}

bool TraceSession::isRunning(const ConversionSettings& settings, const TraceQuality& quality) const {
    // Proxies also compare by dimension, so after the reduction a running 1024 proxy does not
    // stand in for one at 768.
    return m_running && m_running->settings == settings && m_running->quality == quality;
}
