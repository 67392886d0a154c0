#include "shell/TaskPools.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace TaskPools {

namespace {

std::atomic<bool> g_quitBegun = false;
std::atomic<bool> g_poolsClosed = false;

void drainAtExit() {
    static const bool registered = [] {
        qAddPostRoutine(waitForAll);
        return true;
    }();
    (void)registered;
}

// Never-dropped jobs: those no thread has begun yet, in the order they were
// started (whoever takes one out, a pool thread or waitForAll, runs it), and
// how many are not done.
struct NeverDropped {
    std::mutex lock;
    std::map<quint64, std::function<void()>> waiting;
    quint64 last = 0;
    std::atomic<int> unfinished = 0;
};

NeverDropped& neverDropped() {
    static auto* jobs = new NeverDropped;  // outlives every pool thread
    return *jobs;
}

void runTaken(const std::function<void()>& job) {
    job();
    --neverDropped().unfinished;
}

// Job `id`, unless someone took it already.
std::function<void()> take(quint64 id) {
    const std::lock_guard hold(neverDropped().lock);
    auto found = neverDropped().waiting.extract(id);
    return found ? std::move(found.mapped()) : std::function<void()>();
}

// Runs here every never-dropped job not begun yet.
void runWaiting() {
    std::map<quint64, std::function<void()>> jobs;
    {
        const std::lock_guard hold(neverDropped().lock);
        jobs.swap(neverDropped().waiting);
    }
    for (const auto& [id, job] : jobs) runTaken(job);
}

// Counts the events delivered on the GUI thread while it is installed on
// the application.
class Deliveries final : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent*) override {
        ++count;
        return false;
    }
};

}  // namespace

QThreadPool* userInitiated() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("plumet-user-initiated"));
        p->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        drainAtExit();
        return p;
    }();
    return pool;
}

QThreadPool* utility() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("plumet-utility"));
        p->setThreadPriority(QThread::LowPriority);
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
        drainAtExit();
        return p;
    }();
    return pool;
}

void startNeverDropped(QThreadPool* pool, std::function<void()> job, int priority) {
    Q_ASSERT(pool == userInitiated() || pool == utility());
    NeverDropped& jobs = neverDropped();
    quint64 id = 0;
    {
        const std::lock_guard hold(jobs.lock);
        id = ++jobs.last;
        jobs.waiting.emplace(id, std::move(job));
        ++jobs.unfinished;
    }
    pool->start(
        [id] {
            if (const std::function<void()> job = take(id)) runTaken(job);
        },
        priority);
}

void waitForAll() {
    const std::array pools{userInitiated(), utility()};
    for (QThreadPool* pool : pools) {
        pool->clear();
        pool->waitForDone();
    }
    // The clearing took never-dropped jobs off the queues too: they run here,
    // and so do those that they or the work still running start meanwhile,
    // on this thread or on a pool's (already waited for, maybe).
    while (neverDropped().unfinished > 0) {
        runWaiting();
        for (QThreadPool* pool : pools) pool->waitForDone();
    }
}

const CancelToken& quitToken() {
    static const auto* token = new CancelToken;  // outlives every pool thread
    return *token;
}

void beginQuit() {
    g_quitBegun = true;
    quitToken().cancel();
}

bool quitBegun() {
    return g_quitBegun;
}

bool detail::poolsClosed() {
    return g_poolsClosed;
}

void finishAtQuit() {
    QCoreApplication* const app = QCoreApplication::instance();
    Q_ASSERT(!app || QThread::currentThread() == app->thread());
    beginQuit();
    g_poolsClosed = true;
    // A delivery that starts a job has it dropped at once, so the rounds end
    // when what was running has been delivered; the bound is a backstop.
    constexpr int kRounds = 64;
    for (int round = 0; round < kRounds; ++round) {
        waitForAll();
        if (!app) return;
        Deliveries delivered;
        app->installEventFilter(&delivered);
        QCoreApplication::sendPostedEvents();
        app->removeEventFilter(&delivered);
        if (delivered.count == 0) return;
    }
    waitForAll();
}

void ensureThreads(QThreadPool* pool, int count) {
    if (pool->maxThreadCount() < count) pool->setMaxThreadCount(count);
}

}  // namespace TaskPools
