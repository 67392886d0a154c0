/*
 * Checks the exception and cancellation types that tracing relies on. A VectorizationError has to
 * keep its kind and message when thrown on a worker thread and rethrown through a QFuture.
 * CancelToken copies act on one shared state, and CancelCallbackScope ties a callback to a block
 * whose end waits for a callback already running on another thread.
 */
#include <gtest/gtest.h>

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <thread>

#include "trace/errors/CancellationError.h"
#include "trace/errors/VectorizationError.h"
#include "trace/records/CancelToken.h"

TEST(VectorizationError, DescriptionsAreFixedTexts) {
    struct Case {
        VectorizationError error;
        const char* text;
    };
    const Case cases[] = {
        {VectorizationError::shapewellFailed(QStringLiteral("engine panicked: boom")),
         "Vector tracing failed: engine panicked: boom"},
        {VectorizationError::shapewellFailed(QString()), "Vector tracing failed: "},
        {VectorizationError::requiresPreprocessing(QStringLiteral("too big")),
         "Image requires preprocessing: too big"},
        {VectorizationError::invalidImage(), "The selected file is not a valid image"},
        {VectorizationError::shapewellNotFound(), "Vector tracing engine not found"},
        {VectorizationError::outputNotFound(), "Failed to generate output file"},
        {VectorizationError::noSubjectFound(), "No clear subject was found in this image"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.text));
        EXPECT_STREQ(c.error.what(), c.text);
    }
}

TEST(VectorizationError, CrossesAFutureUnchanged) {
    QFuture<int> future = QtConcurrent::run(
        []() -> int { throw VectorizationError::shapewellFailed(QStringLiteral("unknown tracer error")); });
    try {
        // waitForFinished rethrows here what the worker threw. Qt keeps the concrete type only for
        // exceptions derived from QException; others arrive as QUnhandledException and would miss
        // the catch below.
        future.waitForFinished();
        FAIL() << "no error";
    } catch (const VectorizationError& error) {
        EXPECT_EQ(error.kind(), VectorizationError::Kind::shapewellFailed);
        EXPECT_EQ(error.message(), QStringLiteral("unknown tracer error"));
    }
}

TEST(CancelToken, CancelRunsCallbacksOnceAndChecksThrow) {
    CancelToken token;
    int calls = 0;
    token.onCancel([&] { ++calls; });
    // Adding 100 makes a callback that ran despite its removal stand out from a second run of the
    // first one.
    const auto removed = token.onCancel([&] { calls += 100; });
    token.removeCallback(removed);
    EXPECT_NO_THROW(token.throwIfCancelled());

    CancelToken copy = token;  // copies share the state
    copy.cancel();
    copy.cancel();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(token.isCancelled());
    EXPECT_THROW(token.throwIfCancelled(), CancellationError);

    // Registering after the fact runs the callback at once.
    EXPECT_EQ(token.onCancel([&] { calls += 10; }), 0u);
    EXPECT_EQ(calls, 11);
}

TEST(CancelToken, ScopeEndWaitsForARunningCallback) {
    CancelToken token;
    std::atomic<bool> entered{false};
    std::atomic<bool> scopeEnding{false};
    std::atomic<bool> finished{false};
    std::thread canceller;
    std::thread releaser;
    std::atomic<bool> release{false};
    {
        CancelCallbackScope scope(token, [&] {
            entered = true;
            while (!release) std::this_thread::yield();
            finished = true;
        });
        canceller = std::thread([&] { token.cancel(); });
        while (!entered) std::this_thread::yield();
        releaser = std::thread([&] {
            while (!scopeEnding) std::this_thread::yield();
            // Gives the scope's destructor time to start while the callback is still blocked; a
            // destructor that didn't wait would then most likely be done before finished is set.
            for (int i = 0; i < 1000; ++i) std::this_thread::yield();
            release = true;
        });
        scopeEnding = true;
    }  // the scope may only end once the callback is done
    EXPECT_TRUE(finished);
    canceller.join();
    releaser.join();
}
