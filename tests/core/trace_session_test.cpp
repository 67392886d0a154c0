/*
 * Drives a TraceSession on the test thread against a scripted engine whose traces run on a small
 * pool. A test creates the session, makes requests, lets waitFor() run the event loop and then
 * compares the state, the stateChanged emissions, the futures and the calls the engine recorded.
 * Answers come from svgFor(), so an SVG tells by itself which settings and quality produced it.
 * Gates hold a trace at a chosen moment and a hand-moved clock sets how long it seems to take. A
 * script has to be in place before the request that triggers its trace.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "IsolatedSettings.h"
#include "settings/ConversionSettings.h"
#include "shell/StoredSettings.h"
#include "support/GuiApplication.h"
#include "trace/errors/CancellationError.h"
#include "trace/errors/ImageTooLargeError.h"
#include "trace/errors/VectorizationError.h"
#include "trace/session/TraceSession.h"

using namespace std::chrono_literals;

namespace {

// Upper bound in milliseconds for a wait. A passing test leaves as soon as its condition holds, so
// only a failing one spends it all.
constexpr int waitMs = 10000;

// Different numbers give unequal settings, and svgFor() writes the number into the SVG, so a
// result can be matched to its request.
ConversionSettings settingsNumber(qint64 n) {
    ConversionSettings settings = ConversionSettings::defaults();
    settings.filterSpeckle = n;
    return settings;
}

// Four zero bytes per pixel: 200 × 100 gives 80000 bytes. The cast comes first so that the product
// is computed in qsizetype rather than int.
TraceInput blankInput(int width, int height) {
    return TraceInput(QByteArray(qsizetype(width) * height * 4, '\0'), width, height, false);
}

// Setting 4 with a proxy of 1024 yields speckle "4" and quality "proxy1024"; a full trace yields
// quality "full". Tests call this too, to build the expected value.
QByteArray svgFor(const ConversionSettings& settings, const TraceQuality& quality) {
    const QByteArray q = quality.isProxy() ? "proxy" + QByteArray::number(quality.maxDimension()) : "full";
    return "<svg speckle=\"" + QByteArray::number(settings.filterSpeckle) + "\" quality=\"" + q + "\"/>";
}

// A wall clock that only moves when told to.
class FakeClock {
public:
    // The offset is atomic because scripts call advance() on a pool thread while now() may be read
    // on another. The base is not changed after construction and needs no protection.
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(m_base + m_offset.load(), Qt::UTC); }
    void advance(std::chrono::milliseconds by) { m_offset += by.count(); }

private:
    // A fixed start keeps runs independent of the real time; the tests move the clock only by
    // differences.
    qint64 m_base = 1'700'000'000'000;
    std::atomic<qint64> m_offset{0};
};

// Holds traces until opened.
class Gate {
public:
    void open() {
        {
            // Set under the mutex so that a waiter cannot check the flag, miss the change and then
            // sleep through the notification. The lock ends before notify_all(), so woken threads
            // do not run straight into it.
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // Returns once open; throws CancellationError when `cancel` fires first.
    void pass(const CancelToken& cancel) {
        // Registered before this thread takes m_mutex, and removed after the lock is gone because
        // locals are destroyed in reverse order. The callback locks the same non-recursive mutex,
        // so holding it around either step could deadlock.
        CancelCallbackScope wake(cancel, [this] {
            { const std::lock_guard lock(m_mutex); }
            // Cancellation is not guarded by m_mutex. The empty locked block before this makes
            // sure that a waiter is either asleep or has yet to check its condition; otherwise the
            // wake-up could fall between check and sleep and be lost.
            m_changed.notify_all();
        });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_open || cancel.isCancelled(); });
        // An open gate wins: if it is open and the token is cancelled as well, the trace goes on
        // normally.
        if (!m_open) throw CancellationError();
    }
    // Returns once open, whatever happens to the trace meanwhile.
    void passIgnoringCancel() {
        // Plays an engine that finishes although it was cancelled. A test using it must open the
        // gate, or the pool's destructor waits forever for the blocked thread.
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex. There is no way to close a gate again, so later traces pass straight
    // through.
    bool m_open = false;
};

// A TraceEngine double: records each call and runs the test's script
// (which may block, throw or move the clock) before answering svgFor().
class ScriptedEngine final : public TraceEngine {
public:
    // What a test can check about one trace; the input image is not recorded.
    struct Call {
        ConversionSettings settings;
        TraceQuality quality;
    };
    // Runs on the pool thread with the call's index; set before any trace.
    std::function<void(std::size_t index, const Call& call, const CancelToken& cancel)> script;

    QByteArray trace(const TraceInput&, const ConversionSettings& settings, const TraceQuality& quality,
                     const CancelToken& cancel, const Progress&) override {
        // A local copy, so the reference given to the script stays valid when another thread's
        // trace makes m_calls grow.
        const Call call{settings, quality};
        std::size_t index = 0;
        {
            // Index and entry are taken under one lock, so the script's index is also the position
            // in calls(), even with traces starting at the same time.
            const std::lock_guard lock(m_mutex);
            index = m_calls.size();
            m_calls.push_back(call);
        }
        // Runs without the lock: a script blocked at a gate would otherwise stall other traces and
        // the test thread's calls(). If the script throws, the exception replaces the answer, but
        // the call stays recorded.
        if (script) script(index, call, cancel);
        return svgFor(settings, quality);
    }
    // Keeps repeated ids, so a double release would show up in a comparison with released().
    void release(const QUuid& id) override {
        const std::lock_guard lock(m_mutex);
        m_released.push_back(id);
    }
    std::optional<TraceStats> stats(const TraceInput&, const TraceQuality&) override { return std::nullopt; }

    std::vector<QUuid> released() const {
        const std::lock_guard lock(m_mutex);
        return m_released;
    }
    // Returns a copy made under the lock, which a test can index and iterate while pool threads
    // add more calls.
    std::vector<Call> calls() const {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::size_t callCount() const { return calls().size(); }

private:
    // Guards both vectors but not `script`, which is why the script must not be changed once
    // traces run.
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::vector<QUuid> m_released;
};

// qWaitFor() processes events between checks, so timers fire and queued results arrive while
// waiting. The condition runs on the test thread; false means it still did not hold at the
// timeout.
bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, waitMs);
}

// Reads the first argument of one recorded emission. The index must exist, so tests assert the
// count or wait for the signal first.
TraceState stateAt(const QSignalSpy& spy, qsizetype index) {
    return spy.at(index).at(0).value<TraceState>();
}

// True only if the future ends in Error or a type derived from it; a result or another exception
// gives false. result() blocks without running the event loop, so the future should be finished
// already, or finish without this thread's help.
template <typename Error>
bool failsWith(const QFuture<QByteArray>& future) {
    try {
        QFuture<QByteArray> copy = future;
        copy.result();
    } catch (const Error&) {
        return true;
    } catch (...) {
    }
    return false;
}

// Holds the session and its doubles. Members are destroyed from the last to the first: the session
// goes, then the pool waits for running traces, and only then do the gate, engine and clock that
// those traces use disappear.
class TraceSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        plumet::test::ensureGuiApplication();
        // More than one thread is needed: some tests keep a first trace blocked while a second one
        // must run to its end.
        pool.setMaxThreadCount(4);
    }

    // `svg` and `duration` are the opening result and the seconds it took. The short defaults keep
    // tests quick; a test passes an idle time of 1h when the upgrade from proxy to full must not
    // happen by itself. Calling it again replaces the session.
    void create(int width, int height, std::optional<QByteArray> svg = {},
                std::optional<double> duration = {}, std::chrono::milliseconds debounce = 30ms,
                std::chrono::milliseconds idle = 60ms) {
        // The engine is handed over here, so a test that swaps `engine` has to do so before
        // create().
        session = std::make_unique<TraceSession>(blankInput(width, height), engine, std::move(svg), duration,
                                                 debounce, idle, TraceSession::previewProxyDimension);
        // Pool and clock are set before the first request, so no trace runs on another pool or is
        // timed by the real clock.
        session->setThreadPool(&pool);
        session->setClock([this] { return clock.now(); });
    }

    // Also true when a proxy is shown or a trace has failed. Tests that need the full result check
    // isProxy or the number of calls as well.
    bool settledOn(const ConversionSettings& settings) const {
        const TraceState state = session->state();
        return !state.isTracing && state.settings == settings;
    }

    FakeClock clock;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    Gate gate;
    QThreadPool pool;
    std::unique_ptr<TraceSession> session;  // destroyed before the pool waits for its traces
};

TEST_F(TraceSessionTest, RequestsWithinTheDebounceCoalesceIntoOneTrace) {
    // The long debounce leaves ample room for three requests made back to back without running the
    // event loop.
    create(200, 100, std::nullopt, std::nullopt, 200ms);
    session->request(settingsNumber(1), true);
    session->request(settingsNumber(2), true);
    session->request(settingsNumber(3), false);
    ASSERT_TRUE(waitFor([&] { return settledOn(settingsNumber(3)); }));
    const auto calls = engine->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].settings, settingsNumber(3));
    EXPECT_EQ(calls[0].quality, TraceQuality::full());
    EXPECT_EQ(session->state().svg, svgFor(settingsNumber(3), TraceQuality::full()));
}

TEST_F(TraceSessionTest, InteractionGivesAProxyAndAPauseUpgradesToFull) {
    create(2048, 100);
    QSignalSpy spy(session.get(), &TraceSession::stateChanged);
    const ConversionSettings settings = settingsNumber(4);
    session->request(settings, true);
    // Both parts are needed: the proxy alone already counts as settled, and the second call is
    // recorded before its result reaches the session.
    ASSERT_TRUE(waitFor([&] { return engine->callCount() == 2 && settledOn(settings); }));

    const auto calls = engine->calls();
    EXPECT_EQ(calls[0].quality, TraceQuality::proxy(1024));
    EXPECT_EQ(calls[1].quality, TraceQuality::full());
    // Start proxy, proxy shown, start full, full shown.
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(stateAt(spy, 0).tracingQuality, TraceQuality::proxy(1024));
    EXPECT_TRUE(stateAt(spy, 1).isProxy);
    EXPECT_EQ(stateAt(spy, 1).proxyMaxDimension, 1024);
    EXPECT_EQ(stateAt(spy, 1).svg, svgFor(settings, TraceQuality::proxy(1024)));
    const TraceState last = stateAt(spy, 3);
    EXPECT_FALSE(last.isProxy);
    EXPECT_FALSE(last.proxyMaxDimension.has_value());
    EXPECT_EQ(last.svg, svgFor(settings, TraceQuality::full()));
    EXPECT_FALSE(last.tracingQuality.has_value());
    EXPECT_FALSE(last.startedAt.has_value());
}

TEST_F(TraceSessionTest, CommitAfterTheProxyTracesFullWithoutWaitingForIdle) {
    // With an idle time of 1h, a full trace within the wait can only come from the second request.
    create(2048, 100, std::nullopt, std::nullopt, 30ms, 1h);
    const ConversionSettings settings = settingsNumber(4);
    session->request(settings, true);
    ASSERT_TRUE(waitFor([&] { return settledOn(settings) && session->state().isProxy; }));
    session->request(settings, false);
    ASSERT_TRUE(waitFor([&] { return settledOn(settings) && !session->state().isProxy; }));
    const auto calls = engine->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].quality, TraceQuality::full());
}

TEST_F(TraceSessionTest, KnownFastFullTraceSkipsTheProxy) {
    // At 2048 pixels the image is large enough for a proxy, but the opening SVG's known 0.7
    // seconds make the session go straight to full.
    create(2048, 100, QByteArray("<svg/>"), 0.7);
    session->request(settingsNumber(2), false);
    ASSERT_TRUE(waitFor([&] { return settledOn(settingsNumber(2)); }));
    ASSERT_EQ(engine->callCount(), 1u);
    EXPECT_EQ(engine->calls()[0].quality, TraceQuality::full());
}

TEST_F(TraceSessionTest, ImageNoLargerThanTheProxyDimensionIsNeverProxied) {
    // The boundary case: the longer side equals the 1024 pixels of the proxy.
    create(1024, 600);
    session->request(settingsNumber(1), true);
    ASSERT_TRUE(waitFor([&] { return settledOn(settingsNumber(1)); }));
    ASSERT_EQ(engine->callCount(), 1u);
    EXPECT_EQ(engine->calls()[0].quality, TraceQuality::full());
    EXPECT_FALSE(session->state().isProxy);
}

TEST_F(TraceSessionTest, OnlyASlowFirstProxyLowersTheProxyDimension) {
    struct Case {
        std::chrono::milliseconds first;
        std::chrono::milliseconds later;
        int expected;
    };
    // A first proxy of 800 ms lowers the dimension to 768. One of 700 ms does not, so the limit
    // lies between the two, and the 900 ms of later traces have no effect.
    for (const Case& c : {Case{800ms, 0ms, 768}, Case{500ms, 900ms, 1024}, Case{700ms, 900ms, 1024}}) {
        SCOPED_TRACE(c.first.count());
        // A new engine starts counting at 0 again, which the script relies on to recognise the
        // first trace.
        engine = std::make_shared<ScriptedEngine>();
        engine->script = [&clock = clock, c](std::size_t index, const ScriptedEngine::Call&,
                                             const CancelToken&) {
            clock.advance(index == 0 ? c.first : c.later);
        };
        create(3000, 20, std::nullopt, std::nullopt, 30ms, 1h);
        // The second request shows what the first proxy's time led to; the third shows that the
        // second one's time changed nothing. The 1h idle time keeps full traces out of the three
        // calls.
        for (qint64 n = 1; n <= 3; ++n) {
            session->request(settingsNumber(n), true);
            ASSERT_TRUE(waitFor([&] { return settledOn(settingsNumber(n)); }));
        }
        const auto calls = engine->calls();
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].quality, TraceQuality::proxy(1024));
        EXPECT_EQ(calls[1].quality, TraceQuality::proxy(c.expected));
        EXPECT_EQ(calls[2].quality, TraceQuality::proxy(c.expected));
        EXPECT_EQ(session->proxyDimension(), c.expected);
        session.reset();
    }
}

TEST_F(TraceSessionTest, FifthFullResultEvictsTheOldest) {
    create(100, 100);
    for (qint64 n = 1; n <= 5; ++n) {
        session->request(settingsNumber(n), false);
        ASSERT_TRUE(waitFor([&] { return settledOn(settingsNumber(n)); }));
    }
    // Four full results are kept: storing 5 drops 1 and leaves 2 to 5.
    EXPECT_FALSE(session->fullResult(settingsNumber(1)).has_value());
    for (qint64 n = 2; n <= 5; ++n) {
        const auto cached = session->fullResult(settingsNumber(n));
        ASSERT_TRUE(cached.has_value()) << n;
        EXPECT_EQ(cached->svg, svgFor(settingsNumber(n), TraceQuality::full()));
    }

    // Going back to a cached setting shows it without a trace or a tracing state.
    QSignalSpy spy(session.get(), &TraceSession::stateChanged);
    session->request(settingsNumber(2), false);
    ASSERT_TRUE(spy.wait(waitMs));
    EXPECT_EQ(engine->callCount(), 5u);
    EXPECT_FALSE(stateAt(spy, 0).isTracing);
    EXPECT_EQ(stateAt(spy, 0).svg, svgFor(settingsNumber(2), TraceQuality::full()));

    // Showing does not refresh its place: the next store evicts it.
    session->request(settingsNumber(6), false);
    // Storage order decides, not use: 2 was shown last but stored first, so storing 6 leaves 3 to
    // 6.
    ASSERT_TRUE(waitFor([&] { return settledOn(settingsNumber(6)); }));
    EXPECT_FALSE(session->fullResult(settingsNumber(2)).has_value());
    EXPECT_TRUE(session->fullResult(settingsNumber(3)).has_value());
}

TEST_F(TraceSessionTest, ChangedRequestFailsEarlierWaitersWithACancellation) {
    engine->script = [this](std::size_t, const ScriptedEngine::Call&, const CancelToken& cancel) {
        gate.pass(cancel);
    };
    create(100, 100);
    session->request(settingsNumber(1), false);
    const QFuture<QByteArray> first = session->settledSVG();
    const QFuture<QByteArray> second = session->settledSVG();
    session->request(settingsNumber(1), true);  // unchanged: still waiting
    EXPECT_FALSE(first.isFinished());
    session->request(settingsNumber(2), false);
    // Checked without running the event loop: request() itself must fail the waiters of the former
    // settings.
    ASSERT_TRUE(first.isFinished());
    ASSERT_TRUE(second.isFinished());
    EXPECT_TRUE(failsWith<CancellationError>(first));
    EXPECT_TRUE(failsWith<CancellationError>(second));
    gate.open();
}

TEST_F(TraceSessionTest, WaiterOfTheCurrentSettingsGetsTheFullSVG) {
    create(2048, 100);
    const ConversionSettings settings = settingsNumber(7);
    session->request(settings, true);
    ASSERT_TRUE(waitFor([&] { return settledOn(settings); }));  // the proxy
    const QFuture<QByteArray> svg = session->settledSVG();
    ASSERT_TRUE(waitFor([&] { return svg.isFinished(); }));
    EXPECT_EQ(svg.result(), svgFor(settings, TraceQuality::full()));
    const auto calls = engine->calls();
    // Two calls, the proxy and one full trace: the waiter must not cause a second full trace
    // beside the idle upgrade.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].quality, TraceQuality::full());

    // Now cached: answered at once.
    const QFuture<QByteArray> again = session->settledSVG();
    ASSERT_TRUE(again.isFinished());
    EXPECT_EQ(again.result(), svgFor(settings, TraceQuality::full()));
}

TEST_F(TraceSessionTest, RequestWhileAWaiterWaitsDoesNotDropTheFullTrace) {
    engine->script = [this](std::size_t index, const ScriptedEngine::Call&, const CancelToken& cancel) {
        // Holds only the first trace, so the interactive request arrives before a full result can
        // exist.
        if (index == 0) gate.pass(cancel);
    };
    create(2048, 100);
    const ConversionSettings settings = settingsNumber(7);
    session->request(settings, false);
    const QFuture<QByteArray> svg = session->settledSVG();
    session->request(settings, true);  // would be a proxy without the waiter
    gate.open();
    ASSERT_TRUE(waitFor([&] { return svg.isFinished(); }));
    EXPECT_EQ(svg.result(), svgFor(settings, TraceQuality::full()));
    // The number of calls is left open; what matters is that none of them was a proxy.
    for (const auto& call : engine->calls()) EXPECT_FALSE(call.quality.isProxy());
}

TEST_F(TraceSessionTest, ExternalCancellationOfTheFullTraceDoesNotHangAWaiter) {
    engine->script = [](std::size_t, const ScriptedEngine::Call&, const CancelToken&) {
        // The engine reports a cancellation nobody asked the session for. The waiter must still be
        // answered, and the state ends without an error and with the old SVG.
        throw CancellationError();
    };
    create(100, 100, QByteArray("<svg old/>"));
    session->request(settingsNumber(1), false);
    const QFuture<QByteArray> svg = session->settledSVG();
    ASSERT_TRUE(waitFor([&] { return svg.isFinished(); }));
    EXPECT_TRUE(failsWith<CancellationError>(svg));
    ASSERT_TRUE(waitFor([&] { return !session->state().isTracing; }));
    EXPECT_FALSE(session->state().error);
    EXPECT_EQ(session->state().svg, QByteArray("<svg old/>"));
}

TEST_F(TraceSessionTest, FailedFullTraceFailsWaitersAndIsNotRetriedByWaiting) {
    engine->script = [](std::size_t, const ScriptedEngine::Call&, const CancelToken&) {
        throw VectorizationError::shapewellFailed(QStringLiteral("no regions"));
    };
    create(100, 100, QByteArray("<svg old/>"));
    session->request(settingsNumber(1), false);
    const QFuture<QByteArray> svg = session->settledSVG();
    ASSERT_TRUE(waitFor([&] { return svg.isFinished(); }));
    EXPECT_TRUE(failsWith<VectorizationError>(svg));
    ASSERT_TRUE(waitFor([&] { return !session->state().isTracing; }));
    EXPECT_TRUE(session->state().error);
    EXPECT_EQ(session->state().svg, QByteArray("<svg old/>"));

    // The failure is remembered for these settings: a new waiter gets the same kind of error at
    // once, and the call count stays at 1.
    const QFuture<QByteArray> again = session->settledSVG();
    ASSERT_TRUE(again.isFinished());
    EXPECT_TRUE(failsWith<VectorizationError>(again));
    EXPECT_EQ(engine->callCount(), 1u);
}

TEST_F(TraceSessionTest, SettledSVGWithoutARequest) {
    create(100, 100);
    // With neither an opening SVG nor a request there is nothing to wait for, so the future fails
    // instead of staying pending.
    EXPECT_TRUE(failsWith<VectorizationError>(session->settledSVG()));

    create(100, 100, QByteArray("<svg opening/>"), 2.0);
    const QFuture<QByteArray> opening = session->settledSVG();
    ASSERT_TRUE(opening.isFinished());
    EXPECT_EQ(opening.result(), QByteArray("<svg opening/>"));

    // Seeded, the opening SVG is the full result of the seeded settings.
    QSignalSpy spy(session.get(), &TraceSession::stateChanged);
    session->seed(settingsNumber(3));
    // seed() emits before it returns; no event loop has run since the call.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(stateAt(spy, 0).settings, settingsNumber(3));
    const QFuture<QByteArray> seeded = session->settledSVG();
    ASSERT_TRUE(seeded.isFinished());
    EXPECT_EQ(seeded.result(), QByteArray("<svg opening/>"));
    EXPECT_EQ(session->fullResult(settingsNumber(3))->duration, 2.0);
    EXPECT_EQ(engine->callCount(), 0u);
}

TEST_F(TraceSessionTest, CancelStopsTheTraceAndFailsWaiters) {
    engine->script = [this](std::size_t, const ScriptedEngine::Call&, const CancelToken& cancel) {
        gate.pass(cancel);
    };
    create(100, 100, QByteArray("<svg old/>"));
    QSignalSpy spy(session.get(), &TraceSession::stateChanged);
    session->cancel();
    EXPECT_EQ(spy.count(), 0);

    session->request(settingsNumber(1), false);
    const QFuture<QByteArray> svg = session->settledSVG();
    // The tracing state is announced synchronously, without waiting for the debounce timer,
    // because a waiter is asking for the result.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(stateAt(spy, 0).isTracing);
    session->cancel();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(stateAt(spy, 1).isTracing);
    EXPECT_EQ(stateAt(spy, 1).svg, QByteArray("<svg old/>"));
    ASSERT_TRUE(svg.isFinished());
    EXPECT_TRUE(failsWith<CancellationError>(svg));

    // The cancelled trace's end changes nothing.
    pool.waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(session->fullResult(settingsNumber(1)).has_value());
}

TEST_F(TraceSessionTest, ResultOfASupersededTraceIsIgnored) {
    engine->script = [this](std::size_t index, const ScriptedEngine::Call&, const CancelToken&) {
        if (index == 0) gate.passIgnoringCancel();
    };
    create(100, 100);
    session->request(settingsNumber(1), false);
    // The first trace must have reached the engine, or the second request would merely replace it
    // within the debounce.
    ASSERT_TRUE(waitFor([&] { return engine->callCount() == 1; }));
    session->request(settingsNumber(2), false);
    ASSERT_TRUE(waitFor([&] { return settledOn(settingsNumber(2)); }));

    // Created while the first trace is still held, so the spy sees only what its late result
    // causes.
    QSignalSpy spy(session.get(), &TraceSession::stateChanged);
    gate.open();
    pool.waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(session->state().svg, svgFor(settingsNumber(2), TraceQuality::full()));
    EXPECT_FALSE(session->fullResult(settingsNumber(1)).has_value());
}

TEST_F(TraceSessionTest, SameTraceAfterCancelIsNotEndedByTheCancelledOne) {
    // The first trace ignores its cancellation and ends late; the second one,
    // of the same settings and quality, must still deliver.
    Gate second;
    engine->script = [&](std::size_t index, const ScriptedEngine::Call&, const CancelToken& cancel) {
        if (index == 0) gate.passIgnoringCancel();
        if (index == 1) second.pass(cancel);
    };
    create(100, 100);
    session->request(settingsNumber(1), false);
    ASSERT_TRUE(waitFor([&] { return engine->callCount() == 1; }));
    session->cancel();
    // cancel() keeps the requested settings, so asking for the settled SVG starts the same trace
    // anew.
    const QFuture<QByteArray> svg = session->settledSVG();
    ASSERT_TRUE(waitFor([&] { return engine->callCount() == 2; }));
    gate.open();
    // One active thread means that the first trace has left the pool while the second is still
    // held at its gate. Only then does delivering the posted events test the late ending.
    ASSERT_TRUE(waitFor([&] { return pool.activeThreadCount() == 1; }));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(session->state().isTracing);
    EXPECT_FALSE(svg.isFinished());
    second.open();
    ASSERT_TRUE(waitFor([&] { return svg.isFinished(); }));
    EXPECT_EQ(svg.result(), svgFor(settingsNumber(1), TraceQuality::full()));
}

TEST_F(TraceSessionTest, DestroyingTheSessionFailsWaitersAndDropsTheTrace) {
    engine->script = [this](std::size_t, const ScriptedEngine::Call&, const CancelToken&) {
        gate.passIgnoringCancel();
    };
    create(100, 100);
    session->request(settingsNumber(1), false);
    const QFuture<QByteArray> svg = session->settledSVG();
    session.reset();
    // Destroying the session finishes the future at once, although the trace is still blocked on
    // the pool.
    ASSERT_TRUE(svg.isFinished());
    EXPECT_TRUE(failsWith<CancellationError>(svg));
    gate.open();
    pool.waitForDone();
    // Delivers whatever the late trace posted; it must not reach the destroyed session.
    QCoreApplication::sendPostedEvents();
}

TEST_F(TraceSessionTest, FullSVGAnswersFromTheCacheOrTracesWithoutStoring) {
    create(2048, 100, QByteArray("<svg opening/>"), 1.0);
    session->seed(settingsNumber(1));
    const QFuture<QByteArray> cached = session->fullSVG(settingsNumber(1));
    ASSERT_TRUE(cached.isFinished());
    EXPECT_EQ(cached.result(), QByteArray("<svg opening/>"));

    QSignalSpy spy(session.get(), &TraceSession::stateChanged);
    QFuture<QByteArray> traced = session->fullSVG(settingsNumber(5));
    traced.waitForFinished();  // finishes on the pool, not on this thread
    EXPECT_EQ(traced.result(), svgFor(settingsNumber(5), TraceQuality::full()));
    EXPECT_EQ(engine->calls()[0].quality, TraceQuality::full());
    // A one-off trace leaves the session as it was: nothing is cached and no state is announced.
    EXPECT_FALSE(session->fullResult(settingsNumber(5)).has_value());
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(TraceSessionTest, InvalidateTracesTheRequestedSettingsAgain) {
    create(100, 100, QByteArray("<svg opening/>"), 0.1);
    session->seed(settingsNumber(1));
    session->invalidate();
    // The seeded settings already count as settled, so the call count is what shows that a new
    // trace ran.
    ASSERT_TRUE(waitFor([&] { return engine->callCount() == 1 && settledOn(settingsNumber(1)); }));
    EXPECT_EQ(session->state().svg, svgFor(settingsNumber(1), TraceQuality::full()));
    EXPECT_EQ(session->fullResult(settingsNumber(1))->svg, svgFor(settingsNumber(1), TraceQuality::full()));
}

}  // namespace

TEST_F(TraceSessionTest, AFullTraceBeyondTheMemoryBudgetIsRefusedBeforeItStarts) {
    IsolatedSettings settings;
    // One mebibyte is 1,048,576 bytes, while the pixels alone take 1000 × 800 × 4 = 3,200,000.
    settings.store().setValue(StoredSettings::maxTraceMemoryMB.key, 1);
    create(1000, 800);  // never proxied
    session->request(settingsNumber(1), false);
    const QFuture<QByteArray> svg = session->settledSVG();
    ASSERT_TRUE(waitFor([&] { return svg.isFinished(); }));
    EXPECT_TRUE(failsWith<ImageTooLargeError>(svg));
    // The refusal comes before the engine is called, yet it reaches the waiter and the state like
    // a failed trace.
    EXPECT_EQ(engine->callCount(), 0u);
    ASSERT_TRUE(waitFor([&] { return !session->state().isTracing; }));
    EXPECT_TRUE(session->state().error);
}

TEST_F(TraceSessionTest, EndingTheSessionReleasesItsImageFromTheEngine) {
    create(64, 64);
    // Read now, because the input is gone with the session.
    const QUuid id = session->input().id();
    session->request(settingsNumber(4), false);
    ASSERT_TRUE(waitFor([&] { return settledOn(settingsNumber(4)); }));
    EXPECT_TRUE(engine->released().empty());
    session.reset();
    // A release made on a pool thread has happened once the pool is done. The comparison then
    // expects the id exactly once.
    pool.waitForDone();
    EXPECT_EQ(engine->released(), std::vector<QUuid>{id});
}
