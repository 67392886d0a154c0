#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "IsolatedSettings.h"
#include "PlumetTestPaths.h"
#include "settings/ConversionSettings.h"
#include "settings/PresetManager.h"
#include "support/Corpus.h"
#include "trace/engines/NativeTraceEngine.h"
#include "trace/errors/CancellationError.h"
#include "trace/errors/VectorizationError.h"
#include "trace/input/ClassicalRestoreBackend.h"
#include "trace/input/InputPreparingEngine.h"
#include "trace/input/RestoreModel.h"
#include "trace/svg/SVGViewBox.h"

namespace {

// Sorted by name, so that the first file is the same on every run. A missing folder gives an empty
// list: value(0) is then an empty path, and the corpus test stops at its check for 16 files.
QStringList corpusPngs(const char* folder) {
    QDir dir(QStringLiteral(PLUMET_CORPUS_DIR "/") + QString::fromUtf8(folder));
    QStringList paths;
    for (const QString& name : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

// A small picture with a few flat colours: a red square and a blue disc on white.
TraceInput smallPicture(int size = 96) {
    // Four bytes for each pixel, 96 x 96 x 4 = 36864 at the default size. Widening the first
    // factor makes the whole product use qsizetype instead of int.
    QByteArray rgba(qsizetype(size) * size * 4, '\0');
    auto* p = reinterpret_cast<uchar*>(rgba.data());
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            uchar* px = p + (qsizetype(y) * size + x) * 4;
            const double dx = x - 0.65 * size, dy = y - 0.6 * size;
            // The order matters: each pixel starts white and the shapes then lower single
            // channels, so the square keeps its red and the disc its blue. At size 96 the square
            // covers 13 to 47 in both directions, and the disc has its centre at (62.4, 57.6) and
            // a radius of about 23.5. They overlap at the square's lower right corner, where a
            // pixel ends up as 20, 20, 30.
            px[0] = px[1] = px[2] = 255;
            if (x > size / 8 && x < size / 2 && y > size / 8 && y < size / 2) px[1] = px[2] = 30;
            if (dx * dx + dy * dy < 0.06 * size * size) px[0] = px[1] = 20;
            px[3] = 255;
        }
    }
    return TraceInput(rgba, size, size, false);
}

// Colour clusters in stacked layers at the image's own size: the engine's
// most basic road.
ConversionSettings plainSettings() {
    ConversionSettings settings = ConversionSettings::defaults();
    // This is more than a neutral factor: in the restoration tests below, an enhanced image is
    // left alone at 1.0 but restored at 0.0.
    settings.upscale = 1.0;
    return settings;
}

// Needs the Balanced preset to exist, because the result of the lookup is dereferenced straight
// away.
ConversionSettings balancedSettings() {
    return *PresetManager::settings(QStringLiteral("Balanced"));
}

// Root width, height and viewBox of an SVG document; empty texts when absent.
struct Root {
    QString width, height, viewBox;
};

// Only the bytes of the root tag are decoded, not the whole document. Without a root tag all three
// texts stay empty, which the tests see as a missing viewBox.
Root rootOf(const QByteArray& svg) {
    Root root;
    const auto range = SVGViewBox::rootTagRange(svg);
    if (!range) return root;
    const QString tag = QString::fromUtf8(svg.mid(range->begin, range->end - range->begin));
    for (const SVGViewBox::Attribute& a : SVGViewBox::attributes(tag)) {
        // Names are matched regardless of case, and values are kept as text, so a test compares
        // them with "200" and not with a number.
        if (a.name.compare(QStringLiteral("width"), Qt::CaseInsensitive) == 0) root.width = a.value;
        if (a.name.compare(QStringLiteral("height"), Qt::CaseInsensitive) == 0) root.height = a.value;
        if (a.name.compare(QStringLiteral("viewBox"), Qt::CaseInsensitive) == 0) root.viewBox = a.value;
    }
    return root;
}

// The reader also reports its end after an error, so the loop stops on malformed input, and
// hasError() then tells the two endings apart.
bool wellFormedXml(const QByteArray& svg) {
    QXmlStreamReader reader(svg);
    while (!reader.atEnd()) reader.readNext();
    return !reader.hasError();
}

// Expects the trace to be refused as an invalid image. Only VectorizationError is caught; any
// other exception leaves the helper and fails the test.
void expectInvalidImage(NativeTraceEngine& engine, const TraceInput& input, const TraceQuality& quality) {
    try {
        engine.trace(input, balancedSettings(), quality, CancelToken());
        ADD_FAILURE() << "traced " << input.width() << "x" << input.height() << " with "
                      << input.rgba().size() << " bytes";
    } catch (const VectorizationError& error) {
        EXPECT_EQ(error.kind(), VectorizationError::Kind::invalidImage);
    }
    // A refused input must not leave statistics behind either.
    EXPECT_FALSE(engine.stats(input, quality));
}

// Each test gets a new fixture, so no session carries over from one test to the next. The members
// are built in this order and destroyed in reverse, so the isolated settings are in place for the
// engine's whole life.
class NativeTraceEngineTest : public ::testing::Test {
protected:
    IsolatedSettings settings;
    NativeTraceEngine engine;
};

}  // namespace

// The expected values follow (phase + fraction) / 4, with the phase limited to 3 and the fraction
// to 0 to 1. Phase 2 at 0.5 gives 2.5 / 4 = 0.625, and phase 255 at 0.5 gives 3.5 / 4 = 0.875. A
// fraction of NaN counts as 0 and an infinite one as 1.
TEST(NativeTraceEngineProgress, MapsPhasesOntoQuarters) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::uint8_t phase;
        float fraction;
        double expected;
    };
    const Case cases[] = {
        {0, 0.0f, 0.0},  {0, 1.0f, 0.25}, {1, 0.0f, 0.25},    {2, 0.5f, 0.625},
        {3, 1.0f, 1.0},  {9, 2.0f, 1.0},  {4, 0.0f, 0.75},    {0, nan, 0.0},
        {2, -1.0f, 0.5}, {1, inf, 0.5},   {255, 0.5f, 0.875},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(NativeTraceEngine::overallProgress(c.phase, c.fraction), c.expected)
            << int(c.phase) << " " << c.fraction;
}

// The engine reports failures as text, so one exact word separates a cancellation from an error.
// Other letter case or a stray space makes it an ordinary failure.
TEST(NativeTraceEngineErrors, OnlyTheExactCancelledTextIsACancellation) {
    EXPECT_THROW(NativeTraceEngine::raiseEngineFailure(QStringLiteral("cancelled")), CancellationError);
    const char* others[] = {"Cancelled",
                            " cancelled",
                            "cancelled ",
                            "CANCELLED",
                            "",
                            "unknown tracer error",
                            "engine panicked: attempt to divide by zero"};
    for (const char* text : others) {
        try {
            // Has to throw for every text, the empty one included; coming back normally is
            // recorded as a failure. The text must reach the error's message unchanged.
            NativeTraceEngine::raiseEngineFailure(QString::fromUtf8(text));
            ADD_FAILURE() << "no error for " << text;
        } catch (const VectorizationError& error) {
            EXPECT_EQ(error.kind(), VectorizationError::Kind::shapewellFailed) << text;
            EXPECT_EQ(error.message(), QString::fromUtf8(text));
        }
    }
}

// An exact match, so a change to the engine's version text needs the same change here.
TEST(NativeTraceEngineVersion, IsTheEngineText) {
    EXPECT_EQ(NativeTraceEngine::engineVersion(), QStringLiteral("1.0.0-alpha.4+plumet.3"));
}

TEST_F(NativeTraceEngineTest, PixelsThatDoNotMatchTheirSizeAreAnInvalidImage) {
    struct Case {
        qsizetype bytes;
        int width, height;
    };
    // A 2 x 2 picture needs 2 x 2 x 4 = 16 bytes, so 15 is one too few and 17 one too many. The
    // rows with 0 bytes and with -1 x -1 do agree with width x height x 4, so comparing byte
    // counts alone would let them pass. 70000 x 70000 is 4.9 billion pixels, more than 32 bits can
    // hold.
    const Case cases[] = {{15, 2, 2},  {17, 2, 2}, {0, 0, 0},         {0, 3, 0},
                          {4, -1, -1}, {16, 0, 4}, {64, 70000, 70000}};
    for (const Case& c : cases) {
        const TraceInput input(QByteArray(c.bytes, '\x40'), c.width, c.height, false);
        expectInvalidImage(engine, input, TraceQuality::full());
        // Even the smallest proxy must not get round the check, whatever size it would be traced
        // at.
        expectInvalidImage(engine, input, TraceQuality::proxy(1));
    }
}

TEST_F(NativeTraceEngineTest, UnreadableFilesNeverReachTheEngine) {
    PLUMET_NEEDS_CORPUS();
    QTemporaryDir dir;
    // The name promises a PNG while the content is plain text, so the extension cannot be what
    // decides.
    const QString text = dir.filePath(QStringLiteral("notes.png"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("just some words, not pixels\n");
    file.close();

    QFile source(corpusPngs("lineart512").value(0));
    // Also ends the test when the corpus folder gave no file, since an empty path cannot be
    // opened.
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray png = source.readAll();
    const QString truncated = dir.filePath(QStringLiteral("truncated.png"));
    QFile cut(truncated);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // The first third of a real PNG begins like a valid picture but breaks off early.
    cut.write(png.left(png.size() / 3));
    cut.close();

    for (const QString& path : {text, truncated}) {
        try {
            // Loading stands inside the try as well, so the error may come from reading the file
            // or from the trace; both must name an invalid image.
            const TraceInput input = TraceInput::fromFile(path);
            engine.trace(input, balancedSettings(), TraceQuality::full(), CancelToken());
            ADD_FAILURE() << "traced " << path.toStdString();
        } catch (const VectorizationError& error) {
            EXPECT_EQ(error.kind(), VectorizationError::Kind::invalidImage) << path.toStdString();
        }
    }
}

// Follows the statistics of one full trace: none before it, then filled for full quality only.
// Width and height equal the input's, as the plain settings do not upscale.
TEST_F(NativeTraceEngineTest, FullTraceGivesSvgWithViewBoxAndStatistics) {
    const TraceInput input = smallPicture();
    EXPECT_FALSE(engine.stats(input, TraceQuality::full()));
    const QByteArray svg = engine.trace(input, plainSettings(), TraceQuality::full(), CancelToken());
    EXPECT_TRUE(wellFormedXml(svg));
    EXPECT_FALSE(rootOf(svg).viewBox.isEmpty());
    const auto stats = engine.stats(input, TraceQuality::full());
    ASSERT_TRUE(stats);
    EXPECT_GT(stats->paths, 0);
    EXPECT_EQ(stats->width, input.width());
    EXPECT_EQ(stats->height, input.height());
    // The full trace must not answer for a proxy of the same input.
    EXPECT_FALSE(engine.stats(input, TraceQuality::proxy(48)));
}

// The trace runs on a picture reduced to 50 pixels, which the statistics show, while the root tag
// still says 200 x 200. A viewer therefore lays the proxy out at the size of the original.
TEST_F(NativeTraceEngineTest, ProxyTraceIsSmallButAnnouncesTheInputSize) {
    const TraceInput input = smallPicture(200);
    const QByteArray svg = engine.trace(input, plainSettings(), TraceQuality::proxy(50), CancelToken());
    const Root root = rootOf(svg);
    EXPECT_EQ(root.width, QStringLiteral("200"));
    EXPECT_EQ(root.height, QStringLiteral("200"));
    const auto stats = engine.stats(input, TraceQuality::proxy(50));
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->width, 50);  // never upscaled
    EXPECT_FALSE(engine.stats(input, TraceQuality::full()));
}

// The engine keeps one proxy trace at a time. Tracing at 80 pixels drops the one at 100, even
// though the input is the same.
TEST_F(NativeTraceEngineTest, ProxySlotHoldsOneSize) {
    const TraceInput input = smallPicture(200);
    engine.trace(input, plainSettings(), TraceQuality::proxy(100), CancelToken());
    ASSERT_TRUE(engine.stats(input, TraceQuality::proxy(100)));
    engine.trace(input, plainSettings(), TraceQuality::proxy(80), CancelToken());
    EXPECT_FALSE(engine.stats(input, TraceQuality::proxy(100)));
    EXPECT_EQ(engine.stats(input, TraceQuality::proxy(80))->width, 80);

    // A second input takes the slot over.
    const TraceInput other = smallPicture(120);
    // The size is again 80 and only the input differs, so the slot has to be matched by input as
    // well as by size.
    engine.trace(other, plainSettings(), TraceQuality::proxy(80), CancelToken());
    EXPECT_FALSE(engine.stats(input, TraceQuality::proxy(80)));
    EXPECT_TRUE(engine.stats(other, TraceQuality::proxy(80)));
}

TEST_F(NativeTraceEngineTest, ReleasingAnInputFreesItsSessions) {
    const TraceInput input = smallPicture();
    const TraceInput other = smallPicture(64);
    engine.trace(input, plainSettings(), TraceQuality::full(), CancelToken());
    engine.trace(input, plainSettings(), TraceQuality::proxy(48), CancelToken());
    ASSERT_TRUE(engine.stats(input, TraceQuality::full()));
    ASSERT_TRUE(engine.stats(input, TraceQuality::proxy(48)));

    // Releasing an input that was never traced must leave the sessions of the others alone.
    engine.release(other.id());
    EXPECT_TRUE(engine.stats(input, TraceQuality::full()));
    EXPECT_TRUE(engine.stats(input, TraceQuality::proxy(48)));

    engine.release(input.id());
    EXPECT_FALSE(engine.stats(input, TraceQuality::full()));
    EXPECT_FALSE(engine.stats(input, TraceQuality::proxy(48)));

    // A released input traces again on a new session.
    const QByteArray svg = engine.trace(input, plainSettings(), TraceQuality::full(), CancelToken());
    EXPECT_FALSE(rootOf(svg).viewBox.isEmpty());
    EXPECT_TRUE(engine.stats(input, TraceQuality::full()));
}

// A trace made once gives the SVG of a full trace, and the engine, alone or
// behind the input preparation, lets go of the handed-over pixels once its
// session has its copy: while it traces, a watcher's reference is the only one.
TEST_F(NativeTraceEngineTest, TraceOnceTracesTheSameAndDropsTheHandedOverPixels) {
    // Comparing whole documents works only because equal pixels give equal SVG text, whichever
    // engine traced them and whatever the input's id.
    const QByteArray expected =
        engine.trace(smallPicture(), balancedSettings(), TraceQuality::full(), CancelToken());
    auto native = std::make_shared<NativeTraceEngine>();
    InputPreparingEngine preparing(native);
    for (TraceEngine* road : std::initializer_list<TraceEngine*>{native.get(), &preparing}) {
        TraceInput input = smallPicture();
        // Read before the input is moved away, because release() still needs it after the trace.
        const QUuid id = input.id();
        // Copying a QByteArray shares its bytes instead of duplicating them, so isDetached() stays
        // false while anyone else holds them. It turns true once this copy is the last one.
        const QByteArray watcher = input.rgba();
        // Once set it stays set, so reports that arrive before the pixels are dropped do no harm;
        // one later report is enough.
        bool onlyWatcher = false;
        const QByteArray svg =
            road->traceOnce(std::move(input), balancedSettings(), CancelToken(),
                            [&](double) { onlyWatcher = onlyWatcher || watcher.isDetached(); });
        EXPECT_EQ(svg, expected);
        EXPECT_TRUE(onlyWatcher);
        road->release(id);
    }
}

// A token cancelled beforehand must end the trace as a cancellation, not as a failure, and leave
// no statistics.
TEST_F(NativeTraceEngineTest, CancelledBeforeTheTraceMakesNoSession) {
    CancelToken cancel;
    cancel.cancel();
    const TraceInput input = smallPicture();
    EXPECT_THROW(engine.trace(input, plainSettings(), TraceQuality::full(), cancel), CancellationError);
    EXPECT_FALSE(engine.stats(input, TraceQuality::full()));
}

TEST_F(NativeTraceEngineTest, CancelledDuringTheTraceEndsAsCancellationAndTheNextTraceWorks) {
    const TraceInput input = smallPicture(160);
    CancelToken cancel;
    // Atomic because the callback may run on a thread of the engine while the test owns the
    // counter.
    std::atomic<int> reports{0};
    // Cancelled from the engine's own thread at its first report: the engine
    // checks its token again before it finishes.
    const TraceEngine::Progress progress = [&](double) {
        ++reports;
        cancel.cancel();
    };
    EXPECT_THROW(engine.trace(input, plainSettings(), TraceQuality::full(), cancel, progress),
                 CancellationError);
    // Without a report the token would never have been cancelled; this shows that the trace had
    // really begun.
    EXPECT_GE(reports.load(), 1);
    EXPECT_FALSE(engine.stats(input, TraceQuality::full()));

    // The same engine and input with a new token: an interrupted trace must not spoil the next
    // one.
    const QByteArray svg = engine.trace(input, plainSettings(), TraceQuality::full(), CancelToken());
    EXPECT_FALSE(rootOf(svg).viewBox.isEmpty());
    EXPECT_TRUE(engine.stats(input, TraceQuality::full()));
}

TEST_F(NativeTraceEngineTest, CancelledFromAnotherThreadWhileTracing) {
    const TraceInput input = smallPicture(200);
    CancelToken cancel;
    std::mutex mutex;
    std::condition_variable started;
    bool reported = false;
    std::thread canceller([&] {
        std::unique_lock lock(mutex);
        // The predicate covers a report that comes before this thread starts waiting, as well as
        // wakeups without a cause.
        started.wait(lock, [&] { return reported; });
        cancel.cancel();
    });
    const TraceEngine::Progress progress = [&](double) {
        {
            // The lock ends with this block, before the notification, so the woken thread can take
            // it at once.
            const std::lock_guard lock(mutex);
            reported = true;
        }
        started.notify_one();
    };
    QByteArray svg;
    bool cancelled = false;
    // Nothing may escape past the join below: destroying a std::thread that is still joinable ends
    // the whole program.
    try {
        svg = engine.trace(input, plainSettings(), TraceQuality::full(), cancel, progress);
    } catch (const CancellationError&) {
        cancelled = true;
    } catch (...) {
        ADD_FAILURE() << "neither a result nor a cancellation";
    }
    progress(1.0);  // lets the canceller go whatever happened
    // The thread uses the mutex, the flag and the token by reference, so it has to finish before
    // they go out of scope.
    canceller.join();
    // Which one wins the race is the scheduler's choice; both must be clean.
    if (!cancelled) {
        EXPECT_FALSE(rootOf(svg).viewBox.isEmpty());
    }
    // Whichever side won, the engine must be able to trace the same input again.
    EXPECT_NO_THROW(engine.trace(input, plainSettings(), TraceQuality::full(), CancelToken()));
}

TEST_F(NativeTraceEngineTest, ProgressNeverFallsAndStaysWithinRange) {
    PLUMET_NEEDS_CORPUS();
    const TraceInput input = TraceInput::fromFile(corpusPngs("lineart512").value(0));
    for (const TraceQuality quality : {TraceQuality::full(), TraceQuality::proxy(256)}) {
        std::mutex mutex;
        std::vector<double> seen;
        const TraceEngine::Progress progress = [&](double value) {
            // Reports may come from another thread than the test's, so the list is guarded while
            // it grows.
            const std::lock_guard lock(mutex);
            seen.push_back(value);
        };
        engine.trace(input, plainSettings(), quality, CancelToken(), progress);
        // An empty list would pass the loop below without checking anything.
        ASSERT_FALSE(seen.empty());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_GE(seen[i], 0.0);
            EXPECT_LE(seen[i], 1.0);
            if (i > 0) {
                // Equal neighbours are allowed, only a step backwards is not.
                EXPECT_GE(seen[i], seen[i - 1]) << "report " << i;
            }
        }
    }
}

// Runs both qualities of one input on one engine at the same time; neither may fail or disturb the
// other.
TEST_F(NativeTraceEngineTest, FullAndProxyOfOneInputTraceAtOnce) {
    const TraceInput input = smallPicture(200);
    QByteArray full;
    std::exception_ptr fullError;
    std::thread other([&] {
        // An exception that leaves a thread's function ends the program, so it is stored here and
        // looked at after the join.
        try {
            full = engine.trace(input, plainSettings(), TraceQuality::full(), CancelToken());
        } catch (...) {
            fullError = std::current_exception();
        }
    });
    QByteArray proxy;
    std::exception_ptr proxyError;
    // Caught here too, because leaving the test early would destroy the other thread before it was
    // joined.
    try {
        proxy = engine.trace(input, plainSettings(), TraceQuality::proxy(64), CancelToken());
    } catch (...) {
        proxyError = std::current_exception();
    }
    // The results of the other thread may be read only from here on; the join makes its writes
    // visible.
    other.join();
    ASSERT_FALSE(fullError);
    ASSERT_FALSE(proxyError);
    EXPECT_FALSE(rootOf(full).viewBox.isEmpty());
    EXPECT_EQ(rootOf(proxy).width, QStringLiteral("200"));
}

// Every built-in preset over the corpus, from the file, at full quality and
// as a proxy of 256 pixels; and the engine's plainest road (colour clusters,
// stacked, no upscale), which must always work.
namespace {

// Not a preset but a marker: the test compares the case's name with this text to choose
// plainSettings(), so no built-in preset may carry the same name.
const char* const plainColour = "Plain colour clusters";

struct CorpusCase {
    std::string preset;
    const char* folder;
    bool proxy;
};

// Combines every name with both folders and both qualities, four cases for each name. It runs
// while the tests are registered, before any fixture exists, so a new built-in preset is picked up
// without a change here.
std::vector<CorpusCase> corpusCases() {
    std::vector<std::string> names{plainColour};
    for (const PresetMetadata& preset : PresetManager::builtInPresets())
        names.push_back(preset.name.toStdString());
    std::vector<CorpusCase> cases;
    for (const std::string& name : names)
        for (const char* folder : {"emoji64", "lineart512"})
            for (const bool proxy : {false, true}) cases.push_back({name, folder, proxy});
    return cases;
}

// Test names may hold only letters, digits and underscores, so the rest of the preset's name is
// dropped: the plain case gives Plaincolourclusters_emoji64_proxy256. Names must also be unique,
// so two presets may not differ in dropped characters alone. The cast is needed because isalnum is
// undefined for negative char values.
std::string caseName(const ::testing::TestParamInfo<CorpusCase>& info) {
    std::string name;
    for (const char c : info.param.preset)
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name + "_" + info.param.folder + (info.param.proxy ? "_proxy256" : "_full");
}

class NativeTraceEngineCorpus : public ::testing::TestWithParam<CorpusCase> {};

}  // namespace

TEST_P(NativeTraceEngineCorpus, TracesEveryImageToSvg) {
    PLUMET_NEEDS_CORPUS();
    const CorpusCase& c = GetParam();
    IsolatedSettings settings;
    NativeTraceEngine engine;
    const ConversionSettings traceSettings = c.preset == plainColour
                                                 ? plainSettings()
                                                 : *PresetManager::settings(QString::fromStdString(c.preset));
    const TraceQuality quality = c.proxy ? TraceQuality::proxy(256) : TraceQuality::full();

    const QStringList paths = corpusPngs(c.folder);
    // Guards against an empty or incomplete folder, with which the loop would pass after checking
    // little or nothing.
    ASSERT_EQ(paths.size(), 16);
    for (const QString& path : paths) {
        // Adds the path to each failure reported inside this round of the loop.
        SCOPED_TRACE(path.toStdString());
        const TraceInput input = TraceInput::fromFile(path);
        try {
            const QByteArray svg = engine.trace(input, traceSettings, quality, CancelToken());
            EXPECT_TRUE(wellFormedXml(svg));
            const Root root = rootOf(svg);
            EXPECT_FALSE(root.viewBox.isEmpty());
            // Only a proxy is held to the input's size in the root tag; a full trace just has to
            // carry a viewBox.
            if (c.proxy) {
                EXPECT_EQ(root.width, QString::number(input.width()));
                EXPECT_EQ(root.height, QString::number(input.height()));
            }
            EXPECT_TRUE(engine.stats(input, quality));
        } catch (const VectorizationError& error) {
            // The failure is recorded and the loop goes on, so one bad image does not hide the
            // results of the others.
            ADD_FAILURE() << error.errorDescription().toStdString();
        }
        // Done after every image, traced or failed, so that sessions do not pile up in the engine
        // all of a case's images share.
        engine.release(input.id());
        EXPECT_FALSE(engine.stats(input, quality));
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, NativeTraceEngineCorpus, ::testing::ValuesIn(corpusCases()), caseName);

// The restored road: full-quality traces with `enhance` of small images.
namespace {

// The built-in restorer, counting its predictions; or one that always fails.
class CountingRestorer final : public RestoreBackend {
public:
    CountingRestorer(std::atomic<int>& predictions, bool fail) : m_predictions(predictions), m_fail(fail) {}
    RestoreFeatures predict(const RestoreFeatures& inputs) override {
        // Counted before the failure is raised, so failed attempts count too; the test of failed
        // restorations depends on that.
        ++m_predictions;
        if (m_fail) throw PipelineError(QStringLiteral("restorer out of order"));
        return m_inner.predict(inputs);
    }

private:
    // Refers to a counter of the fixture, which must outlive this object. Being shared, it adds up
    // the calls of all restorers made from it.
    std::atomic<int>& m_predictions;
    bool m_fail;
    ClassicalRestoreBackend m_inner;
};

TraceInput picture(int width, int height) {
    QByteArray rgba(qsizetype(width) * height * 4, '\0');
    auto* p = reinterpret_cast<uchar*>(rgba.data());
    for (qsizetype i = 0; i < qsizetype(width) * height; ++i) {
        // Integer division gives an odd width its smaller half on the left: at 639, columns 0 to
        // 318 are orange and the other 320 blue.
        const bool left = i % width < width / 2;
        p[i * 4] = left ? 230 : 20;
        p[i * 4 + 1] = 40;
        p[i * 4 + 2] = left ? 20 : 200;
        p[i * 4 + 3] = 255;
    }
    return TraceInput(rgba, width, height, false);
}

// Traces and checks the result; what these tests look at is which road was taken.
bool traceAndCheck(NativeTraceEngine& engine, const TraceInput& input, const ConversionSettings& settings,
                   const TraceQuality& quality) {
    // An engine error becomes a test failure with its description instead of an exception, so a
    // caller that loops over cases can go on.
    try {
        const QByteArray svg = engine.trace(input, settings, quality, CancelToken());
        EXPECT_FALSE(rootOf(svg).viewBox.isEmpty());
        return true;
    } catch (const VectorizationError& error) {
        ADD_FAILURE() << error.errorDescription().toStdString();
        return false;
    }
}

class NativeTraceEngineRestoreTest : public ::testing::Test {
protected:
    // The plain settings with restoration asked for. The tests vary only the upscale, which helps
    // decide whether the restoration takes place.
    ConversionSettings enhanced(double upscale) const {
        ConversionSettings settings = plainSettings();
        settings.enhance = true;
        settings.upscale = upscale;
        return settings;
    }

    IsolatedSettings settings;
    // Declared before both models, whose factories use it, so it is built earlier and destroyed
    // later than they are.
    std::atomic<int> predictions{0};
    RestoreModel working{[this] { return std::make_unique<CountingRestorer>(predictions, false); }};
    RestoreModel failing{[this] { return std::make_unique<CountingRestorer>(predictions, true); }};
};

}  // namespace

TEST_F(NativeTraceEngineRestoreTest, WhichImagesAreRestored) {
    struct Case {
        int width, height;
        double upscale;
        bool proxy;
        bool restored;
    };
    // With no upscale given (0.0), a width of 639 is restored and 640 is not, and a height of 31
    // is too small. An upscale of 1.0 rules restoration out, 3.0 allows it at 100 pixels but not
    // at 1025, NaN does not prevent it, and a proxy is not restored.
    const Case cases[] = {
        {639, 200, 0.0, false, true}, {640, 200, 0.0, false, false},        {639, 31, 0.0, false, false},
        {100, 40, 1.0, false, false}, {100, 40, 3.0, false, true},          {1025, 40, 3.0, false, false},
        {100, 40, 0.0, true, false},  {100, 40, std::nan(""), false, true},
    };
    for (const Case& c : cases) {
        // A new engine for each row, so no session kept from an earlier row can save a prediction.
        NativeTraceEngine engine(working);
        // The counter runs on over all rows, so each row looks only at its own increase.
        const int before = predictions.load();
        const TraceQuality quality = c.proxy ? TraceQuality::proxy(1024) : TraceQuality::full();
        traceAndCheck(engine, picture(c.width, c.height), enhanced(c.upscale), quality);
        EXPECT_EQ(predictions.load() - before, c.restored ? 1 : 0)
            << c.width << "x" << c.height << " upscale " << c.upscale << (c.proxy ? " proxy" : "");
    }
}

TEST_F(NativeTraceEngineRestoreTest, RestoredSessionIsReusedUntilReleased) {
    NativeTraceEngine engine(working);
    const TraceInput input = picture(60, 40);
    const QByteArray svg = engine.trace(input, enhanced(3.0), TraceQuality::full(), CancelToken());
    EXPECT_FALSE(rootOf(svg).viewBox.isEmpty());
    EXPECT_EQ(predictions.load(), 1);
    // The full-quality statistics are the restored trace's.
    EXPECT_TRUE(engine.stats(input, TraceQuality::full()));

    // The restored session is reused.
    engine.trace(input, enhanced(0.0), TraceQuality::full(), CancelToken());
    EXPECT_EQ(predictions.load(), 1);

    // A plain full trace of another input forgets which input was restored.
    const TraceInput other = picture(700, 40);
    // 700 pixels wide and without enhance, so this trace takes the plain road and adds no
    // prediction.
    traceAndCheck(engine, other, plainSettings(), TraceQuality::full());
    EXPECT_FALSE(engine.stats(input, TraceQuality::full()));

    // After the release nothing restored is left, so the next enhanced trace has to predict again,
    // which makes two in all.
    engine.release(input.id());
    engine.trace(input, enhanced(0.0), TraceQuality::full(), CancelToken());
    EXPECT_EQ(predictions.load(), 2);
}

TEST_F(NativeTraceEngineRestoreTest, AFailedRestorationIsNotTriedAgainUntilReleased) {
    NativeTraceEngine engine(failing);
    const TraceInput input = picture(60, 40);
    // The restorer throws, and yet the trace must succeed: a failed restoration falls back to an
    // SVG without it and does not reach the caller as an error.
    traceAndCheck(engine, input, enhanced(0.0), TraceQuality::full());
    EXPECT_EQ(predictions.load(), 1);
    // The count stays at 1, so the engine remembers the failure for this input and does not pay
    // for another attempt.
    traceAndCheck(engine, input, enhanced(0.0), TraceQuality::full());
    EXPECT_EQ(predictions.load(), 1);

    // Releasing the input also forgets the failure, so the next trace tries the restorer once
    // more.
    engine.release(input.id());
    traceAndCheck(engine, input, enhanced(0.0), TraceQuality::full());
    EXPECT_EQ(predictions.load(), 2);
}
