/*
 * Drives ImageVectorizer from a file path to SVG bytes, mostly with a scripted engine that records
 * the inputs it traced and the ids it was told to release. The vectorizer loads the file, hands
 * the input to the engine away from the calling thread and delivers the SVG or the original
 * exception through a future. Whatever the outcome of a trace, its input must be released once.
 * The last tests use the real engine chain on the emoji images.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <future>
#include <stdexcept>

#include "IsolatedSettings.h"
#include "PlumetTestPaths.h"
#include "ScriptedTraceEngine.h"
#include "settings/ConversionSettings.h"
#include "support/Corpus.h"
#include "trace/engines/ImageVectorizer.h"
#include "trace/engines/NativeTraceEngine.h"
#include "trace/engines/SubprocessTraceEngine.h"
#include "trace/errors/CancellationError.h"
#include "trace/errors/VectorizationError.h"
#include "trace/input/InputPreparingEngine.h"

namespace {

QString corpusFile(const QString& name) {
    return QDir(QStringLiteral(PLUMET_CORPUS_DIR)).filePath(QStringLiteral("emoji64/") + name);
}

// Tests take first() of this list, which needs at least one entry, so the corpus check has to come
// before it.
QStringList emoji() {
    return QDir(QStringLiteral(PLUMET_CORPUS_DIR "/emoji64"))
        .entryList({QStringLiteral("*.png")}, QDir::Files);
}

// Falls back to the defaults when the preset is not found, which would hide a renamed preset; the
// corpus test therefore asserts that the name exists.
ConversionSettings balanced() {
    return ConversionSettings::presetsByName().value(QStringLiteral("Balanced"),
                                                     ConversionSettings::defaults());
}

}  // namespace

TEST(ImageVectorizer, ReleasesTheTracedInputExactlyOnce) {
    PLUMET_NEEDS_CORPUS();
    auto engine = std::make_shared<ScriptedTraceEngine>();
    ImageVectorizer vectorizer(engine);
    double reported = 0.0;
    // result() blocks until the trace is done, so the progress value and the engine's records can
    // be read afterwards without further waiting. The last fraction reported must be 1.0.
    const QByteArray svg = vectorizer
                               .vectorize(corpusFile(emoji().first()), balanced(), CancelToken(),
                                          [&](double fraction) { reported = fraction; })
                               .result();
    EXPECT_FALSE(svg.isEmpty());
    EXPECT_EQ(reported, 1.0);
    ASSERT_EQ(engine->traced.size(), 1);
    EXPECT_EQ(engine->released, QList<QUuid>{engine->traced[0].id()});
}

TEST(ImageVectorizer, FailedTraceStillReleasesAndPassesTheErrorOn) {
    PLUMET_NEEDS_CORPUS();
    auto engine = std::make_shared<ScriptedTraceEngine>();
    // The engine runs this hook during a trace, after recording the input: the list below holds
    // one entry even though the hook throws. The same hook can also block, as a later test does.
    engine->failure = [] { throw VectorizationError::shapewellFailed(QStringLiteral("boom")); };
    ImageVectorizer vectorizer(engine);
    try {
        vectorizer.vectorize(corpusFile(emoji().first()), balanced(), CancelToken()).result();
        FAIL() << "expected the engine's error";
    } catch (const VectorizationError& error) {
        EXPECT_EQ(error, VectorizationError::shapewellFailed(QStringLiteral("boom")));
    }
    ASSERT_EQ(engine->traced.size(), 1);
    EXPECT_EQ(engine->released, QList<QUuid>{engine->traced[0].id()});
}

// The GUI thread calls it: loading and tracing happen elsewhere, and the
// call returns while they are still under way.
TEST(ImageVectorizer, NeverLoadsOrTracesOnTheCallingThread) {
    PLUMET_NEEDS_CORPUS();
    auto engine = std::make_shared<ScriptedTraceEngine>();
    // A gate that holds the engine inside its trace until this thread opens it, which makes the
    // unfinished check below certain and not a matter of timing. If tracing ran on the calling
    // thread, vectorize would wait for a gate that is opened only after it returns, and the test
    // would hang.
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    QThread* tracingThread = nullptr;
    // Captures locals by reference, so the trace must end before they go out of scope. Waiting for
    // result() below ensures that, and it also makes tracingThread readable here without a lock.
    engine->failure = [&] {
        tracingThread = QThread::currentThread();
        started.wait();
    };
    ImageVectorizer vectorizer(engine);
    const QFuture<QByteArray> future =
        vectorizer.vectorize(corpusFile(emoji().first()), balanced(), CancelToken());
    EXPECT_FALSE(future.isFinished());
    go.set_value();
    EXPECT_FALSE(future.result().isEmpty());
    EXPECT_NE(tracingThread, nullptr);
    EXPECT_NE(tracingThread, QThread::currentThread());
}

// Whatever the engine throws reaches the caller as it was thrown.
TEST(ImageVectorizer, AnEngineErrorOfItsOwnKindPassesUnchanged) {
    PLUMET_NEEDS_CORPUS();
    auto engine = std::make_shared<ScriptedTraceEngine>();
    // A standard exception outside the application's own error types, so wrapping or converting it
    // on the way through the future would miss the catch below.
    engine->failure = [] { throw std::length_error("too long"); };
    ImageVectorizer vectorizer(engine);
    try {
        vectorizer.vectorize(corpusFile(emoji().first()), balanced(), CancelToken()).result();
        FAIL() << "expected the engine's error";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(), "too long");
    }
    EXPECT_EQ(engine->releasedIds().size(), 1);
}

TEST(ImageVectorizer, TextFileAndCancellationNeverReachTheEngine) {
    PLUMET_NEEDS_CORPUS();
    auto engine = std::make_shared<ScriptedTraceEngine>();
    ImageVectorizer vectorizer(engine);
    QTemporaryDir folder;
    // The name ends in .png but the content is text, so a check of the extension alone would let
    // it through.
    const QString text = folder.filePath(QStringLiteral("notes.png"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("just some words\n");
    // Closing flushes the buffered text, so the decoder reads the full content and not an empty
    // file.
    file.close();
    try {
        vectorizer.vectorize(text, balanced(), CancelToken()).result();
        FAIL() << "expected invalidImage";
    } catch (const VectorizationError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("The selected file is not a valid image"));
    }
    CancelToken cancelled;
    cancelled.cancel();
    const QFuture<QByteArray> refused =
        vectorizer.vectorize(corpusFile(emoji().first()), balanced(), cancelled);
    // A token cancelled beforehand gives a future that is already finished on return, so nothing
    // is waited for. The empty lists below cover both this call and the text file, as they share
    // one engine.
    EXPECT_TRUE(refused.isFinished());
    EXPECT_THROW(refused.result(), CancellationError);
    EXPECT_TRUE(engine->traced.isEmpty());
    EXPECT_TRUE(engine->released.isEmpty());
}

TEST(ImageVectorizer, ChainWrapsThePreparationAroundTheEngine) {
    IsolatedSettings settings;
    const auto chain = std::dynamic_pointer_cast<InputPreparingEngine>(ImageVectorizer::makeEngine());
    ASSERT_TRUE(chain);
    EXPECT_TRUE(std::dynamic_pointer_cast<NativeTraceEngine>(chain->inner()));
}

// Every emoji through the application's own chain: the linked engine.
TEST(ImageVectorizer, TracesTheEmojiCorpus) {
    PLUMET_NEEDS_CORPUS();
    IsolatedSettings settings;
    ImageVectorizer vectorizer;
    // Fixes the corpus size, so that the loop cannot pass by running over an empty or partial
    // folder.
    ASSERT_EQ(emoji().size(), 16);
    ASSERT_TRUE(ConversionSettings::presetsByName().contains(QStringLiteral("Balanced")));
    for (const QString& name : emoji()) {
        const QByteArray svg = vectorizer.vectorize(corpusFile(name), balanced(), CancelToken()).result();
        EXPECT_TRUE(svg.contains("<svg")) << name.toStdString();
        EXPECT_TRUE(svg.contains("viewBox=")) << name.toStdString();
    }
}

// The same through the built tracer tool, as the hidden setting asks.
TEST(ImageVectorizer, TracesTheEmojiCorpusThroughTheTool) {
    PLUMET_NEEDS_CORPUS();
    IsolatedSettings settings;
    // Must be stored before the vectorizer is asked for its engine, since the setting decides
    // which engine the chain wraps.
    settings.store().setValue(QString::fromUtf8(ImageVectorizer::subprocessDefaultsKey), true);
    ImageVectorizer vectorizer;
    const auto chain = std::dynamic_pointer_cast<InputPreparingEngine>(vectorizer.currentEngine());
    ASSERT_TRUE(chain);
    // Without this check the SVG assertions below could pass through the linked engine and prove
    // nothing about the tool.
    ASSERT_TRUE(std::dynamic_pointer_cast<SubprocessTraceEngine>(chain->inner()))
        << "the built tool was not found";
    for (const QString& name : emoji()) {
        const QByteArray svg = vectorizer.vectorize(corpusFile(name), balanced(), CancelToken()).result();
        EXPECT_TRUE(svg.contains("<svg")) << name.toStdString();
        EXPECT_TRUE(svg.contains("viewBox=")) << name.toStdString();
    }
}
