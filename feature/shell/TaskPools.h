#pragma once

#include <QException>
#include <QFuture>
#include <QFutureInterface>
#include <QRunnable>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "trace/records/CancelToken.h"

// The two pools background work runs on. Results come back to the GUI thread
// with a queued call or `QFuture::then(context, ...)`.
//
// - userInitiated: work a user waits for (image loading, traces, tool runs,
//   preview decoding and tiles).
// - utility: low-priority work (result metrics).
//
// Within userInitiated, work goes by queue priority: reduced decodes (row
// thumbnails, then gradings) wait behind what a user waits for now.
//
// Threading: any thread; each pool is made once and lives for the process.
namespace TaskPools {

QThreadPool* userInitiated();
QThreadPool* utility();

// Queue priorities on the pools (QThreadPool::start's): higher goes first.
enum Priority : int {
    gradingPriority = -2,    // suitability gradings of images not started yet
    thumbnailPriority = -1,  // row thumbnails, the first step of a conversion
    normalPriority = 0,      // reads, traces, optimizations, saves, previews
};

// Runs `job` on `pool` at `priority`, its result, or its exception, in the
// future (as QtConcurrent::run gives them). Unlike QtConcurrent::run's, the
// future of a job dropped unstarted (quitting clears the queues) ends then,
// cancelled: what follows it runs or is skipped at once, while what it
// reaches is still there, rather than never, or whenever its last copy goes.
template <typename Job>
auto run(QThreadPool* pool, Job&& job, int priority = normalPriority)
    -> QFuture<std::invoke_result_t<std::decay_t<Job>>>;

// Runs `job` once on `pool` (one of these two) at `priority` like
// QThreadPool::start, but quitting never drops it: waitForAll runs a job no
// thread has begun yet, on the calling thread.
void startNeverDropped(QThreadPool* pool, std::function<void()> job, int priority = normalPriority);

// run() for work the quit must not lose (a save begun before it): its
// result, or its exception, in the future, but the job is started as
// startNeverDropped's, so quitting never drops it and its future never ends
// cancelled. Run by waitForAll on the quitting thread, it delivers there: a
// continuation on that thread's context runs then, or with the deliveries
// of finishAtQuit. Its future has no runnable to steal: waiting for it
// waits for a thread, or for the quit.
template <typename Job>
auto runNeverDropped(QThreadPool* pool, Job&& job, int priority = normalPriority)
    -> QFuture<std::invoke_result_t<std::decay_t<Job>>>;

// Drops queued work (but for startNeverDropped's and runNeverDropped's,
// which it runs on the calling thread) and waits for running work on both
// pools. Runs by itself when the application object goes, so no job
// outlives the GUI library it uses; tests whose application never goes
// call it at the end.
void waitForAll();

// The result of a finished `future`, or its exception rethrown; none when
// it ended cancelled without one (its work dropped at quit). For watchers,
// which hear of such a future (a continuation is skipped instead): Qt 6.4's
// own QFuture::result() reads past the end of the results there.
template <typename T>
std::optional<T> resultOf(QFuture<T> future) {
    future.waitForFinished();  // rethrows what the work threw
    if (future.resultCount() > 0) return future.result();
    return std::nullopt;
}

// Once the quit has begun nothing new starts: whatever would add rows or
// start conversions, intakes, gradings, thumbnails or exports asks
// quitBegun() first, since what the quit delivers (an intake's result, a
// queued start) must not start work the quit would then wait for. The
// flag is never cleared. Any thread.
void beginQuit();
bool quitBegun();

// Cancelled when the quit begins: work whose result the quit does not keep
// (previews, gradings, thumbnails, scans) ties its own token to it for as
// long as it runs, so that it stops at its next check rather than holding
// the exit. Any thread.
const CancelToken& quitToken();

// Cancels `token` when the quit begins, for the lifetime of this object
// (at once when it has begun already).
class CancelAtQuit final {
public:
    explicit CancelAtQuit(const CancelToken& token) : m_scope(quitToken(), [token] { token.cancel(); }) {}

private:
    CancelCallbackScope m_scope;
};

// A job's own token, cancelled with `followed` (its caller's, which the
// quit leaves alone) and when the quit begins, for the lifetime of this
// object: for work that may share its caller's token with work the quit
// keeps.
class StopAtQuit final {
public:
    explicit StopAtQuit(const CancelToken& followed)
        : m_followed(followed, [token = m_token] { token.cancel(); }), m_tied(m_token) {}
    const CancelToken& token() const { return m_token; }

private:
    const CancelToken m_token;  // first: the others refer to it
    CancelCallbackScope m_followed;
    CancelAtQuit m_tied;
};

// Ends the work at quit, on the GUI thread, before the objects it reaches
// go: begins the quit and closes the pools (a job handed to run() from now
// on, or taken up by a thread only now, is dropped: its future ends
// cancelled; never-dropped jobs, runNeverDropped's too, still run), waits
// for running work, runs never-dropped jobs, and delivers what they posted
// to the GUI thread (the continuations and watchers of their futures),
// until none of it is left.
// Never waits for work that a delivery started.
void finishAtQuit();

// Raises `pool`'s thread limit to at least `count` (never lowers it).
void ensureThreads(QThreadPool* pool, int count);

namespace detail {

// Set by finishAtQuit: run() drops every job from then on.
bool poolsClosed();

// Runs `job`, its result or what it threw into `promise`: run()'s and
// runNeverDropped()'s one way of reporting.
template <typename Result, typename Job>
void reportOutcome(QFutureInterface<Result>& promise, Job& job) {
    try {
        if constexpr (std::is_void_v<Result>)
            job();
        else
            promise.reportResult(job());
    } catch (const QException& e) {
        promise.reportException(e);
    } catch (...) {
        promise.reportException(QUnhandledException(std::current_exception()));
    }
}

template <typename Result, typename Job>
class PromisedJob final : public QRunnable {
public:
    PromisedJob(QThreadPool* pool, Job job) : m_job(std::move(job)) {
        m_promise.setThreadPool(pool);
        m_promise.setRunnable(this);
        m_promise.reportStarted();
    }
    ~PromisedJob() override {
        if (m_promise.isFinished()) return;
        // Dropped unstarted.
        m_promise.setRunnable(nullptr);
        m_promise.reportCanceled();
        m_promise.reportFinished();
    }
    PromisedJob(const PromisedJob&) = delete;
    PromisedJob& operator=(const PromisedJob&) = delete;

    QFuture<Result> future() { return m_promise.future(); }

    void run() override {
        if (poolsClosed() && !m_promise.isCanceled()) m_promise.reportCanceled();
        if (!m_promise.isCanceled()) reportOutcome(m_promise, m_job);
        m_promise.setRunnable(nullptr);
        m_promise.reportFinished();
    }

private:
    QFutureInterface<Result> m_promise;
    Job m_job;
};

}  // namespace detail

template <typename Job>
auto run(QThreadPool* pool, Job&& job, int priority) -> QFuture<std::invoke_result_t<std::decay_t<Job>>> {
    using Result = std::invoke_result_t<std::decay_t<Job>>;
    auto* runnable = new detail::PromisedJob<Result, std::decay_t<Job>>(pool, std::forward<Job>(job));
    QFuture<Result> future = runnable->future();
    if (detail::poolsClosed())
        delete runnable;  // dropped at once: the quit waits for none of it
    else
        pool->start(runnable, priority);
    return future;
}

template <typename Job>
auto runNeverDropped(QThreadPool* pool, Job&& job, int priority)
    -> QFuture<std::invoke_result_t<std::decay_t<Job>>> {
    using Result = std::invoke_result_t<std::decay_t<Job>>;
    QFutureInterface<Result> promise;
    promise.reportStarted();
    QFuture<Result> future = promise.future();
    // Shared, so that a job that only moves still makes a std::function.
    auto held = std::make_shared<std::decay_t<Job>>(std::forward<Job>(job));
    startNeverDropped(
        pool,
        [promise, held]() mutable {
            // Cancelled only by whoever holds its future, as run()'s; never by the quit.
            if (!promise.isCanceled()) detail::reportOutcome(promise, *held);
            promise.reportFinished();
        },
        priority);
    return future;
}

}  // namespace TaskPools
