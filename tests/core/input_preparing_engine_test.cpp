/*
 * Tests the layer that prepares an input (subject isolation, background removal, inversion) before
 * an inner engine traces it. The settings form a recipe; the layer runs its steps once, keeps the
 * prepared copy per input and recipe, and passes that copy on under its own id. Since the inner
 * engine may hold data for each id it has seen, evicting or releasing an entry must release the
 * prepared id as well. The fixture counts the preparations and lets a test replace their
 * behaviour.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "ScriptedTraceEngine.h"
#include "settings/ConversionSettings.h"
#include "trace/errors/VectorizationError.h"
#include "trace/input/InputPreparingEngine.h"

namespace {

// Two pixels in one row, four bytes each with alpha last and not premultiplied: 0a c8 00 80 and 10
// 20 30 40.
TraceInput picture() {
    return TraceInput(QByteArray::fromHex("0ac8008010203040"), 2, 1, false);
}

// A copy of the input with new bytes: a preparation that changed something.
TraceInput changedCopy(const TraceInput& input) {
    // QByteArray shares its data until it is written to, so changing the first byte detaches this
    // copy and leaves the input as it was.
    QByteArray bytes = input.rgba();
    bytes[0] = char(bytes[0] + 1);
    return TraceInput(bytes, input.width(), input.height(), input.premultiplied());
}

class InputPreparingEngineTest : public ::testing::Test {
protected:
    // Starts from a recipe with nothing to do, whatever the defaults are, so each test switches on
    // just the step it examines.
    InputPreparingEngineTest() {
        settings.removeBackground = false;
        settings.subjectOnly = false;
        settings.invert = false;
        settings.clustering = ConversionSettings::Clustering::colorCluster;
    }

    // The callbacks read the fixture's members when they run, not when the engine is made, so a
    // test may change isolate or removerKeepsInput before or after this call. They hold this, so
    // the engine must not outlive the fixture.
    InputPreparingEngine makeEngine() {
        return InputPreparingEngine(
            inner,
            [this](const TraceInput& input, const CancelToken&) {
                ++isolations;
                if (isolate) return isolate(input);
                return changedCopy(input);
            },
            [this](const TraceInput& input, int, bool) {
                ++removals;
                return removerKeepsInput ? input : changedCopy(input);
            });
    }

    QByteArray run(InputPreparingEngine& engine, const TraceInput& input) {
        return engine.trace(input, settings, TraceQuality::full(), CancelToken());
    }

    std::shared_ptr<ScriptedTraceEngine> inner = std::make_shared<ScriptedTraceEngine>();
    ConversionSettings settings = ConversionSettings::defaults();
    // Atomic because a preparation can run on another thread, as in the last test.
    std::atomic<int> isolations{0};
    std::atomic<int> removals{0};
    bool removerKeepsInput = false;
    std::function<TraceInput(const TraceInput&)> isolate;
};

}  // namespace

// With no step to run, the inner engine must see the caller's own id, for tracing and for
// statistics alike.
TEST_F(InputPreparingEngineTest, IdentityRecipePassesTheInputThrough) {
    auto engine = makeEngine();
    const TraceInput input = picture();
    run(engine, input);
    settings.invert = true;  // not black-and-white: still nothing to do
    run(engine, input);
    ASSERT_EQ(inner->traced.size(), 2);
    EXPECT_EQ(inner->traced[0].id(), input.id());
    EXPECT_EQ(inner->traced[1].id(), input.id());
    engine.stats(input, TraceQuality::full());
    EXPECT_EQ(inner->statsAsked, QList<QUuid>{input.id()});
}

TEST_F(InputPreparingEngineTest, InversionOnlyForBlackAndWhite) {
    auto engine = makeEngine();
    const TraceInput input = picture();
    settings.invert = true;
    settings.clustering = ConversionSettings::Clustering::blackAndWhite;
    run(engine, input);
    run(engine, input);
    ASSERT_EQ(inner->traced.size(), 2);
    EXPECT_NE(inner->traced[0].id(), input.id());
    EXPECT_EQ(inner->traced[0].id(), inner->traced[1].id());  // prepared once
    // Each colour byte becomes 255 minus itself and alpha stays: 0a (10) gives f5 (245), c8 (200)
    // gives 37 (55), 00 gives ff.
    EXPECT_EQ(inner->traced[0].rgba(), QByteArray::fromHex("f537ff80efdfcf40"));
    engine.stats(input, TraceQuality::full());
    // Statistics are asked under the prepared copy's id, as that is the one the inner engine
    // traced.
    EXPECT_EQ(inner->statsAsked, QList<QUuid>{inner->traced[0].id()});
}

TEST_F(InputPreparingEngineTest, InvertedPixels) {
    const TraceInput premultiplied(QByteArray::fromHex("0ac80080"), 1, 1, true);
    // Premultiplied colours are inverted against alpha, here 80 (128), not against 255: 10 gives
    // 118 (76), 0 gives 128 (80), and 200 would give -72 and is clamped to 0.
    EXPECT_EQ(InputPreparingEngine::inverted(premultiplied).rgba(), QByteArray::fromHex("76008080"));
    const TraceInput straight(QByteArray::fromHex("0ac80080"), 1, 1, false);
    const TraceInput flipped = InputPreparingEngine::inverted(straight);
    EXPECT_EQ(flipped.rgba(), QByteArray::fromHex("f537ff80"));
    EXPECT_NE(flipped.id(), straight.id());
    EXPECT_EQ(straight.rgba(), QByteArray::fromHex("0ac80080"));
}

// The tolerance and the enclosed-area option must stay out of the recipe while removal is off;
// otherwise moving a hidden slider would repeat a costly isolation.
TEST_F(InputPreparingEngineTest, ToleranceIgnoredWhileRemovalIsOff) {
    auto engine = makeEngine();
    const TraceInput input = picture();
    settings.subjectOnly = true;
    settings.backgroundTolerance = 5;
    run(engine, input);
    settings.backgroundTolerance = 50;
    settings.removeEnclosed = !settings.removeEnclosed;
    run(engine, input);
    EXPECT_EQ(isolations, 1);
    EXPECT_EQ(removals, 0);
}

// Six prepared copies are kept for an input. The seventh tolerance pushes out the first, so its id
// is released, and asking for tolerance 1 again has to run the removal an eighth time.
TEST_F(InputPreparingEngineTest, SeventhRecipeEvictsTheFirst) {
    auto engine = makeEngine();
    const TraceInput input = picture();
    settings.removeBackground = true;
    for (int tolerance = 1; tolerance <= 7; ++tolerance) {
        settings.backgroundTolerance = tolerance;
        run(engine, input);
    }
    ASSERT_EQ(inner->traced.size(), 7);
    EXPECT_EQ(inner->released, QList<QUuid>{inner->traced[0].id()});
    EXPECT_EQ(removals, 7);
    settings.backgroundTolerance = 1;
    run(engine, input);
    EXPECT_EQ(removals, 8);

    // Releasing the input releases it and every cached prepared copy.
    inner->released.clear();
    engine.release(input.id());
    // The input itself plus the six copies still cached; the evicted ones were released earlier.
    ASSERT_EQ(inner->released.size(), 7);
    EXPECT_EQ(inner->released[0], input.id());
}

// When the removal finds nothing to change, the cached result has the input's own id. Releasing
// the input must then send that id once, not once for the input and again for the entry.
TEST_F(InputPreparingEngineTest, UnchangedRemovalNeverReleasesTheInputTwice) {
    removerKeepsInput = true;
    auto engine = makeEngine();
    const TraceInput input = picture();
    settings.removeBackground = true;
    run(engine, input);
    ASSERT_EQ(inner->traced.size(), 1);
    EXPECT_EQ(inner->traced[0].id(), input.id());
    engine.release(input.id());
    EXPECT_EQ(inner->released, QList<QUuid>{input.id()});

    // Trimming an entry whose result is the input itself releases nothing.
    inner->released.clear();
    const TraceInput other = picture();
    for (int tolerance = 1; tolerance <= 7; ++tolerance) {
        settings.backgroundTolerance = tolerance;
        run(engine, other);
    }
    EXPECT_TRUE(inner->released.isEmpty());
}

// The failure is cached like a result: the second attempt throws the same error with the isolation
// count still at 1, and the inner engine is not reached.
TEST_F(InputPreparingEngineTest, MissingSubjectFailsAgainWithoutNewAttempt) {
    isolate = [](const TraceInput&) -> TraceInput { throw VectorizationError::noSubjectFound(); };
    auto engine = makeEngine();
    const TraceInput input = picture();
    settings.subjectOnly = true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            run(engine, input);
            FAIL() << "expected noSubjectFound";
        } catch (const VectorizationError& error) {
            EXPECT_EQ(error.kind(), VectorizationError::Kind::noSubjectFound);
        }
    }
    EXPECT_EQ(isolations, 1);
    EXPECT_TRUE(inner->traced.isEmpty());
}

TEST_F(InputPreparingEngineTest, ReleasingAnUntracedIdOnlyForwardsIt) {
    auto engine = makeEngine();
    const QUuid id = QUuid::createUuid();
    engine.release(id);
    EXPECT_EQ(inner->released, QList<QUuid>{id});
}

// A preparation still running is neither evicted by later preparations nor
// lost by a release: its waiter gets the answer, and what the inner engine
// keeps for the prepared copy is released after that trace.
TEST_F(InputPreparingEngineTest, RunningPreparationSurvivesTrimmingAndRelease) {
    std::promise<void> started;
    std::promise<void> proceed;
    std::shared_future<void> proceedFuture = proceed.get_future().share();
    isolate = [&](const TraceInput& input) {
        // A promise can be set only once, so a second isolation in this test would throw here.
        started.set_value();
        proceedFuture.wait();
        return changedCopy(input);
    };
    auto engine = makeEngine();
    const TraceInput input = picture();

    // A separate copy, because this thread goes on changing the fixture's settings while the other
    // one traces.
    ConversionSettings subject = settings;
    subject.subjectOnly = true;
    auto waiting = std::async(std::launch::async, [&] {
        return engine.trace(input, subject, TraceQuality::full(), CancelToken());
    });
    // Waits until the isolation is really running; otherwise the trimming and the release below
    // might come before there is anything to survive them.
    started.get_future().wait();

    settings.removeBackground = true;
    // Seven finished recipes next to the running one exceed the limit of six, so trimming takes
    // place while the isolation is blocked.
    for (int tolerance = 1; tolerance <= 7; ++tolerance) {
        settings.backgroundTolerance = tolerance;
        run(engine, input);
    }
    engine.release(input.id());
    // Must come before get(), since the waiting trace cannot end while the gate is closed.
    proceed.set_value();

    EXPECT_FALSE(waiting.get().isEmpty());
    const QList<TraceInput> traced = inner->tracedInputs();
    // Seven removals and then the isolated copy, which is last because it was held back. Its input
    // has already been released, so the id must be released after its own trace or it would stay
    // with the inner engine.
    ASSERT_EQ(traced.size(), 8);
    EXPECT_TRUE(inner->releasedIds().contains(traced.last().id()));
}
