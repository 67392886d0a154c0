/*
 * Runs the preview model against a real trace session and a fake engine whose output depends only
 * on the speckle size, so a test can tell from the bytes which settings were traced. The fixture
 * writes a small original, builds the model with callbacks that record saves and state reports,
 * and waits for loading and then for the session. Settings changes go into the model, traces come
 * back as new SVG bytes, and saving or exporting passes those bytes on. Fixture values that shape
 * the model, such as initialState, must be set before makeModel.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/IsolatedSettings.h"
#include "preview/CompareDividerModel.h"
#include "preview/ExportMonitor.h"
#include "preview/PreviewTransform.h"
#include "preview/VisualSVGPreviewModel.h"
#include "shell/StoredSettings.h"
#include "shell/TaskPools.h"
#include "support/GuiApplication.h"
#include "support/HugePng.h"
#include "support/PoolBlocker.h"
#include "trace/engines/TraceEngine.h"
#include "trace/errors/CancellationError.h"
#include "trace/records/TraceQuality.h"
#include "trace/session/TraceSession.h"

namespace {

using namespace std::chrono_literals;

// Holds one path, while the engine's other documents hold two, so the path count also tells which
// one is shown.
const QByteArray kOpeningSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\"><path d=\"M0 0H10V10Z\"/></svg>";
constexpr int kOpeningSpeckle = 4;

// Traces an SVG that follows the settings: the opening bytes for the opening
// speckle size, another document for any other. While `hold` is set, traces
// wait until it is cleared or they are cancelled.
class FollowingEngine final : public TraceEngine {
public:
    // Atomic because traces read and count on other threads while the test thread changes hold and
    // checks calls.
    std::atomic<bool> hold = false;
    std::atomic<int> calls = 0;

    // The speckle size becomes a path coordinate, so 9 gives H9 and each size other than the
    // opening one has bytes of its own. Tests call this directly to get the expected result.
    static QByteArray svgFor(const ConversionSettings& settings) {
        if (settings.filterSpeckle == kOpeningSpeckle) return kOpeningSvg;
        return QByteArray(
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\"><path d=\"M0 0H") +
               QByteArray::number(settings.filterSpeckle) + "V20Z\"/><path d=\"M1 1H3V3Z\"/></svg>";
    }

    QByteArray trace(const TraceInput&, const ConversionSettings& settings, const TraceQuality&,
                     const CancelToken& cancel, const Progress& progress) override {
        // Counts on entry, so a trace that is held and then cancelled counts as well. A zero
        // therefore proves that no trace was even started.
        ++calls;
        while (hold && !cancel.isCancelled()) std::this_thread::sleep_for(1ms);
        // Cancelling ends the wait above even while hold is set. It must then end in the error and
        // not in a result, or an outdated trace would look finished.
        if (cancel.isCancelled()) throw CancellationError();
        if (progress) progress(0.5);
        return svgFor(settings);
    }
    void release(const QUuid&) override {}
    std::optional<TraceStats> stats(const TraceInput&, const TraceQuality&) override { return std::nullopt; }
};

// Changes one field of the defaults, so settings built from the same speckle size compare equal.
ConversionSettings withSpeckle(int speckle) {
    ConversionSettings s = ConversionSettings::defaults();
    s.filterSpeckle = speckle;
    return s;
}

class PreviewLiveTrace : public testing::Test {
protected:
    void SetUp() override {
        plumet::test::ensureGuiApplication();
        settings.store().setValue(QStringLiteral("autoOptimizeEnabled"), false);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        originalPath = dir.filePath(QStringLiteral("logo.png"));
        // A fatal failure in SetUp keeps the test body from running without its original.
        ASSERT_TRUE(image.save(originalPath));
    }

    // The original reaches the model twice: as bytes read here and as a URL that the live session
    // reads later. With originalExists false the bytes are good but the URL names a missing file,
    // so the picture can be shown while the session cannot start. The callbacks capture the
    // fixture, which outlives the models because tests hold them as locals.
    std::unique_ptr<VisualSVGPreviewModel> makeModel(bool withOriginal = true, bool originalExists = true) {
        PreviewInputs in;
        in.fileName = QStringLiteral("logo-outline.svg");
        in.openingSVGData = kOpeningSvg;
        in.traceTime = 0.01;  // known to be quick: committed edits trace at full quality
        if (withOriginal) {
            QFile file(originalPath);
            if (file.open(QIODevice::ReadOnly)) in.originalImageData = file.readAll();
            in.originalURL =
                QUrl::fromLocalFile(originalExists ? originalPath : dir.filePath(QStringLiteral("gone.png")));
        }
        in.onSave = [this](QFuture<QByteArray> svg, const QString& preset,
                           const std::optional<ConversionSettings>&) {
            // The continuation runs only if the future delivers bytes; a cancelled or failed one
            // skips it and adds nothing to saved. The returned flag is the queue's answer, read
            // when the bytes arrive, and the save is recorded even when the answer is no.
            return svg.then([this, preset](const QByteArray& bytes) {
                saved.append({bytes, preset});
                return queueTakesSaves;
            });
        };
        in.initialState = initialState;
        in.onStateChanged = [this](const PreviewState& state) { reports.append(state); };
        auto model = std::make_unique<VisualSVGPreviewModel>(in);
        // Set before loading, so the session gets the fixture's engine, whose hold and calls the
        // test controls.
        model->engineProvider = [this] { return engine; };
        return model;
    }

    void load(VisualSVGPreviewModel& model) {
        model.loadPreview();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.isLoaded(); }, 20000));
    }

    // The session appears some time after the preview counts as loaded, so it needs a wait of its
    // own. Tests without a readable original must use load, since this wait would run out.
    void loadWithSession(VisualSVGPreviewModel& model) {
        load(model);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.session() != nullptr; }, 20000));
    }

    IsolatedSettings settings;
    QTemporaryDir dir;
    QString originalPath;
    std::shared_ptr<FollowingEngine> engine = std::make_shared<FollowingEngine>();
    QList<std::pair<QByteArray, QString>> saved;
    bool queueTakesSaves = true;
    // Copied into the inputs by makeModel, so a later change has no effect on an existing model.
    std::optional<PreviewState> initialState;
    QList<PreviewState> reports;
};

// A restored mode that needs the original falls back to the SVG alone when there is none, while
// zoom and divider layout are kept. The corrected mode is reported, so the stored state does not
// go on asking for the original.
TEST_F(PreviewLiveTrace, RestoresTheStateOnceLoadedAndReportsWhatChanges) {
    initialState = PreviewState();
    initialState->previewMode = QStringLiteral("original");
    initialState->zoomLevel = 3;
    initialState->comparisonLayoutMode = QStringLiteral("angled");
    auto model = makeModel(false);  // the original cannot be shown
    load(*model);
    EXPECT_EQ(model->previewMode(), PreviewMode::svg);
    EXPECT_EQ(model->transform()->zoom(), 3);
    EXPECT_EQ(model->divider()->mode(), ComparisonDividerMode::angled);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last().previewMode, QStringLiteral("svg"));

    // The divider alone reports nothing; the next zoom carries it.
    const qsizetype before = reports.size();
    model->divider()->setHandle(0, 0.2, 0);
    EXPECT_EQ(reports.size(), before);
    model->transform()->setZoom(2);
    // Exactly one more report, which carries both the new zoom and the divider position set just
    // before.
    ASSERT_EQ(reports.size(), before + 1);
    EXPECT_EQ(reports.last().angledTopHandleX, 0.2);
    EXPECT_EQ(reports.last().zoomLevel, 2);
}

// Before the session exists, a seed is remembered and an edit only updates the current settings.
// The session therefore starts from speckle 4 although the model already names 9. The opening
// bytes serve as the result for the seed, so nothing is traced until the commit below sends 9
// again.
TEST_F(PreviewLiveTrace, AnEarlySeedIsReplayedAndAnEarlyEditIsLost) {
    auto model = makeModel();
    model->handleSettingsChange(QStringLiteral("Logo"), withSpeckle(kOpeningSpeckle), TraceChange::seeded);
    model->handleSettingsChange(QStringLiteral("Logo"), withSpeckle(9), TraceChange::editing);
    EXPECT_EQ(model->currentSettings(), withSpeckle(9));
    loadWithSession(*model);
    EXPECT_EQ(model->currentPreset(), QStringLiteral("Logo"));
    EXPECT_EQ(model->session()->requested(), withSpeckle(kOpeningSpeckle));
    EXPECT_EQ(engine->calls, 0);

    model->handleSettingsChange(QStringLiteral("Logo"), withSpeckle(9), TraceChange::committed);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model->svgData() == FollowingEngine::svgFor(withSpeckle(9)); }, 20000));
    EXPECT_TRUE(model->hasChanges());
    EXPECT_TRUE(model->traceInfo().previous.has_value());
    EXPECT_EQ(model->currentMetrics()->pathCount, 2);

    // Back to the opening settings: the opening bytes come back and nothing is left to save.
    model->handleSettingsChange(QStringLiteral("Logo"), withSpeckle(kOpeningSpeckle), TraceChange::committed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->svgData() == kOpeningSvg; }, 20000));
    EXPECT_FALSE(model->hasChanges());
    EXPECT_FALSE(model->traceInfo().previous.has_value());
}

// The states go straight into the model, without a session. Both carry the bytes already on show,
// so each must signal a status change but no new images, and neither counts as something to save.
TEST_F(PreviewLiveTrace, AStateWithTheShownBytesChangesOnlyTheStatus) {
    auto model = makeModel(false);
    load(*model);
    QSignalSpy images(model.get(), &VisualSVGPreviewModel::imagesChanged);
    QSignalSpy status(model.get(), &VisualSVGPreviewModel::traceStatusChanged);
    TraceState state(kOpeningSvg);
    state.isTracing = true;
    state.startedAt = QDateTime::currentDateTimeUtc();
    model->applyTraceState(state);
    EXPECT_EQ(status.count(), 1);
    EXPECT_TRUE(model->traceStatus().isTracing);
    state.isTracing = false;
    state.isProxy = true;
    state.proxyMaxDimension = 1024;
    model->applyTraceState(state);
    EXPECT_EQ(status.count(), 2);
    EXPECT_EQ(model->proxyBadgeText(), QStringLiteral("Preview at 1024 px"));
    EXPECT_EQ(images.count(), 0);
    EXPECT_FALSE(model->hasChanges());
}

// The original's bytes are present but its file is gone, so the session fails to start and its
// error is shown. Later changes still update the preset name, yet the engine is never called.
TEST_F(PreviewLiveTrace, AMissingOriginalShowsTheLoadErrorAndReportsOnlyUpdateTheNames) {
    auto model = makeModel(true, false);
    load(*model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->conversionError().has_value(); }, 20000));
    EXPECT_EQ(*model->conversionError(), QStringLiteral("The selected file is not a valid image"));
    EXPECT_EQ(model->session(), nullptr);
    model->handleSettingsChange(QStringLiteral("Photo"), withSpeckle(7), TraceChange::committed);
    EXPECT_EQ(model->currentPreset(), QStringLiteral("Photo"));
    EXPECT_EQ(engine->calls, 0);
}

TEST_F(PreviewLiveTrace, SaveNeedsChangesAndAChangeWhileWaitingCancelsIt) {
    auto model = makeModel();
    // Nothing is loaded or changed yet, so this call must do nothing.
    model->saveRetraced();
    EXPECT_TRUE(saved.isEmpty());
    loadWithSession(*model);
    model->handleSettingsChange(QStringLiteral("Logo"), withSpeckle(kOpeningSpeckle), TraceChange::seeded);
    model->handleSettingsChange(QStringLiteral("Logo"), withSpeckle(9), TraceChange::committed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->hasChanges(); }, 20000));

    // With the engine held, the trace for 11 cannot finish, so the save has to wait for it. The
    // commit of 12 makes that awaited result outdated and ends the save.
    engine->hold = true;
    model->handleSettingsChange(QStringLiteral("Logo"), withSpeckle(11), TraceChange::committed);
    model->saveRetraced();
    EXPECT_TRUE(model->isSaving());
    model->saveRetraced();  // a second save while waiting does nothing
    model->handleSettingsChange(QStringLiteral("Logo"), withSpeckle(12), TraceChange::committed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isSaving(); }, 20000));
    EXPECT_TRUE(saved.isEmpty());
    // The result for 9 is still unsaved. A save cancelled by a newer edit is no failure, so no
    // error is shown.
    EXPECT_TRUE(model->hasChanges());
    EXPECT_FALSE(model->conversionError().has_value());

    engine->hold = false;
    model->saveRetraced();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saved.isEmpty(); }, 20000));
    // The first recorded save is the one for 12, so neither 9 nor the abandoned 11 went out in
    // between.
    EXPECT_EQ(saved.first().first, FollowingEngine::svgFor(withSpeckle(12)));
    EXPECT_FALSE(model->hasChanges());
}

TEST_F(PreviewLiveTrace, ASaveTheQueueDidNotTakeKeepsTheChanges) {
    queueTakesSaves = false;
    auto model = makeModel();
    loadWithSession(*model);
    model->handleSettingsChange(QStringLiteral("Logo"), withSpeckle(9), TraceChange::committed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->hasChanges(); }, 20000));
    model->saveRetraced();
    // The error is awaited and not the record in saved, because the bytes are recorded before the
    // refusal gets back to the model.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->conversionError().has_value(); }, 20000));
    EXPECT_EQ(saved.size(), 1);
    EXPECT_TRUE(model->hasChanges());
    EXPECT_EQ(*model->conversionError(),
              QStringLiteral("The image is being converted again; save once it has finished."));
}

TEST_F(PreviewLiveTrace, TheStateShowingASavedTraceAfterTheSaveLeavesNoChanges) {
    auto model = makeModel();
    loadWithSession(*model);
    model->handleSettingsChange(QStringLiteral("Logo"), withSpeckle(9), TraceChange::committed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->hasChanges(); }, 20000));
    engine->hold = true;
    model->handleSettingsChange(QStringLiteral("Logo"), withSpeckle(10), TraceChange::committed);
    // The trace must be running before the save, so that the save waits for speckle 10 and does
    // not take the finished result for 9.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->traceStatus().isTracing; }, 20000));
    model->saveRetraced();
    ASSERT_TRUE(model->isSaving());

    // The trace ends: the save takes it at once, while the state that shows
    // it is still being measured.
    PoolBlocker blocker(TaskPools::userInitiated());
    // With the pool occupied, the state for 10 cannot reach the window. This holds open the moment
    // when 10 is already saved while 9 is still shown, and the model must report no changes by
    // what was saved, not by what is visible.
    engine->hold = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saved.isEmpty(); }, 20000));
    EXPECT_EQ(saved.first().first, FollowingEngine::svgFor(withSpeckle(10)));
    EXPECT_FALSE(model->hasChanges());
    EXPECT_EQ(model->svgData(), FollowingEngine::svgFor(withSpeckle(9)));

    blocker.release();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model->svgData() == FollowingEngine::svgFor(withSpeckle(10)); }, 20000));
    // When the late state arrives, its bytes match the saved ones and must not bring the changes
    // back.
    EXPECT_FALSE(model->hasChanges());

    // Back to the opening trace is a change now: the task holds the saved one.
    model->handleSettingsChange(QStringLiteral("Logo"), withSpeckle(kOpeningSpeckle), TraceChange::committed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->svgData() == kOpeningSvg; }, 20000));
    EXPECT_TRUE(model->hasChanges());
}

TEST_F(PreviewLiveTrace, AnOriginalTooLargeToDecodeShowsTheSVGAloneAndSaysWhy) {
    settings.store().setValue(StoredSettings::maxTraceMemoryMB.key, 256);
    // Replaces the small file before makeModel reads it, so the model itself receives the huge
    // picture's bytes.
    ASSERT_TRUE(test_support::writeHugeGreyPng(originalPath, 12000, 12000));
    initialState = PreviewState();  // comparison
    auto model = makeModel();
    // Taken just before loading as the baseline. Decoding would need 12000 × 12000 × 4 = 576
    // million bytes, and the check at the end allows growth of a quarter of that, 144 million.
    const quint64 peakBefore = test_support::peakResidentBytes();
    load(*model);
    EXPECT_FALSE(model->originalImage().has_value());
    EXPECT_TRUE(model->svgImage().has_value());
    EXPECT_EQ(model->previewMode(), PreviewMode::svg);
    EXPECT_EQ(model->conversionError(),
              QStringLiteral("The image is too large to trace (12000 \u00d7 12000 pixels)."));
    EXPECT_EQ(model->session(), nullptr);
    // Nothing was decoded: the 576 MB of pixels never grew the process.
    EXPECT_LT(test_support::peakResidentBytes(), peakBefore + quint64(12000) * 12000 * 4 / 4);
}

// The model shows the small picture it read earlier, while the session opens the replaced file and
// refuses it. Only live tracing is lost: the original stays visible and the mode remains
// comparison. Writing the huge file before makeModel would test the previous case again.
TEST_F(PreviewLiveTrace, AnOriginalTooLargeForTheLiveSessionLeavesTheWindowWithoutOne) {
    settings.store().setValue(StoredSettings::maxTraceMemoryMB.key, 256);
    auto model = makeModel();  // holds the small picture's bytes
    // The file grew on disk before the session reads it.
    ASSERT_TRUE(test_support::writeHugeGreyPng(originalPath, 12000, 12000));
    load(*model);
    EXPECT_TRUE(model->originalImage().has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->conversionError().has_value(); }, 20000));
    EXPECT_EQ(*model->conversionError(),
              QStringLiteral("The image is too large to trace (12000 \u00d7 12000 pixels)."));
    EXPECT_EQ(model->session(), nullptr);
    EXPECT_EQ(model->previewMode(), PreviewMode::comparison);
}

TEST_F(PreviewLiveTrace, NoSecondPanelWhileAnExportRuns) {
    auto model = makeModel(false);
    int panels = 0;
    // The panel is counted but never answered, so the first call starts no export. The monitor is
    // therefore started by hand below to stand for a running one.
    model->chooseExportFile = [&](const QString& name, const std::optional<QString>& folder,
                                  std::optional<ExportProfile>, auto) {
        ++panels;
        EXPECT_EQ(name, QStringLiteral("logo.svg"));  // the profile suffix is stripped
        EXPECT_EQ(folder, std::nullopt);
    };
    model->exportCurrent(std::nullopt);
    EXPECT_EQ(panels, 1);
    model->exportMonitor()->start(ExportProfile::outline);
    model->exportCurrent(ExportProfile::layered);
    EXPECT_EQ(panels, 1);
}

// Profiles such as outline need a new trace of the original and are refused at once, before any
// file is created. The standard profile can write the bytes on show, so it works without the
// original.
TEST_F(PreviewLiveTrace, WithoutAnOriginalOnlyTheStandardExportWritesTheShownSVG) {
    auto model = makeModel(false);
    load(*model);
    const QString target = dir.filePath(QStringLiteral("out.svg"));
    model->runExport({target, ExportProfile::outline});
    EXPECT_EQ(model->conversionError(), VisualSVGPreviewModel::sourceUnavailableText());
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(model->exportMonitor()->isRunning());

    model->runExport({target, ExportProfile::standard});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->exportMonitor()->isRunning(); }, 20000));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kOpeningSvg);
}

TEST_F(PreviewLiveTrace, ACachedProfileResultIsWrittenWithoutProgress) {
    auto model = makeModel();
    loadWithSession(*model);
    const ConversionSettings outline = ExportProfile(ExportProfile::outline).apply(withSpeckle(9));
    // Applying the profile a second time must change nothing. Otherwise the export would look for
    // settings other than those traced here and would miss the stored result.
    ASSERT_EQ(ExportProfile(ExportProfile::outline).apply(outline), outline);
    model->handleSettingsChange(QStringLiteral("Logo"), outline, TraceChange::committed);
    // Waits for the full-quality result to be stored, since the export can skip tracing only when
    // it finds one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->session()->fullResult(outline).has_value(); }, 20000));
    const int callsBefore = engine->calls;

    QSignalSpy fraction(model->exportMonitor(), &ExportMonitor::fractionChanged);
    QSignalSpy profile(model->exportMonitor(), &ExportMonitor::profileChanged);
    const QString target = dir.filePath(QStringLiteral("logo-outline.svg"));
    model->runExport({target, ExportProfile::outline});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->exportMonitor()->isRunning(); }, 20000));
    EXPECT_EQ(profile.count(), 2);  // started and finished
    EXPECT_EQ(fraction.count(), 0);
    // An unchanged count shows that the bytes came from the stored result and not from another
    // trace.
    EXPECT_EQ(engine->calls, callsBefore);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), FollowingEngine::svgFor(outline));
}

}  // namespace
