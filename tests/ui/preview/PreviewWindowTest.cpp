/*
 * Follows a PreviewWindow from opening to closing: what it shows for its task, how export and save
 * requests reach their targets, and that a save in progress survives the window. The fixture's
 * queue never traces by itself; completedTask() adds a task and finishes it by hand with a ready
 * SVG, and the window finds it by its id. Views load and traces finish through the event loop, so
 * the tests wait with qWaitFor for a state instead of a fixed time. A QPointer turning null shows
 * that the window has been deleted.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "PlumetTestPaths.h"
#include "batch/AsyncImageProcessingQueue.h"
#include "core/IsolatedSettings.h"
#include "inspector/TraceInspector.h"
#include "inspector/views/SavePresetSheet.h"
#include "inspector/views/TraceInspectorView.h"
#include "preview/PreviewWindowRoot.h"
#include "preview/VisualSVGPreviewModel.h"
#include "preview/views/CompareCanvas.h"
#include "preview/views/PreviewToolbar.h"
#include "preview/views/PreviewWindow.h"
#include "preview/views/SlateChip.h"
#include "preview/views/VisualSVGPreviewView.h"
#include "shell/ExportActionSlot.h"
#include "shell/StoredSettings.h"
#include "support/Corpus.h"
#include "support/LocaleScope.h"
#include "trace/engines/ImageVectorizer.h"
#include "trace/records/TraceState.h"
#include "trace/session/TraceSession.h"
#include "ui/Shots.h"
#include "ui/WidgetApplication.h"

namespace {

// Its size gives the status line its 64 × 64. Tests append a space or an XML comment to get
// different bytes with the same drawing.
const QByteArray kWindowSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
    "<path d=\"M8 8H56V56H8Z\" fill=\"#2a7ae2\"/></svg>";

// The application's engine, except that traces wait while `hold` is set
// (until then, or until cancelled).
class HeldEngine final : public TraceEngine {
public:
    explicit HeldEngine(std::shared_ptr<TraceEngine> inner) : m_inner(std::move(inner)) {}
    // Set on the test's thread and read where the trace runs, hence atomic.
    std::atomic<bool> hold = false;

    // Polls the flag and the token once a millisecond. A cancelled call leaves the loop too and is
    // handed on with its token, so the inner engine decides what a cancelled trace returns. A
    // trace that has already passed the loop isn't stopped by setting the flag.
    QByteArray trace(const TraceInput& input, const ConversionSettings& settings, const TraceQuality& quality,
                     const CancelToken& cancel, const Progress& progress) override {
        while (hold && !cancel.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return m_inner->trace(input, settings, quality, cancel, progress);
    }
    // Goes straight through, as stats does: only traces are held back.
    void release(const QUuid& id) override { m_inner->release(id); }
    std::optional<TraceStats> stats(const TraceInput& input, const TraceQuality& quality) override {
        return m_inner->stats(input, quality);
    }

private:
    std::shared_ptr<TraceEngine> m_inner;
};

class PreviewWindowTest : public testing::Test {
protected:
    void SetUp() override {
        plumet::test::ensureWidgetApplication();
        // The last argument is the queue's work function. It returns a future that is already
        // finished, so adding a task starts no real trace and the result is the one the test
        // supplies.
        queue = std::make_unique<AsyncImageProcessingQueue>(
            settings.store(), nullptr, AsyncImageProcessingQueue::Clock{},
            [](auto&, const auto&, const auto&, const auto&, const auto&) {
                return QtFuture::makeReadyFuture();
            });
    }

    // A task of a corpus image unless `original` names another (the test
    // then needs the corpus).
    ProcessingTaskPtr completedTask(const ConversionSettings& used = ConversionSettings::defaults(),
                                    std::optional<QUrl> savedPath = std::nullopt,
                                    QString original = QStringLiteral(PLUMET_CORPUS_DIR
                                                                      "/emoji64/1f340.png")) {
        queue->addTasks({QUrl::fromLocalFile(original)}, ConversionSettings::defaults(),
                        QStringLiteral("Balanced"), false);
        // The task just added is the last one. This matters when a test calls the helper
        // repeatedly on the same queue.
        ProcessingTaskPtr task = queue->tasks().last();
        // The task is started before it is completed, so it goes through the same steps as one
        // that was really processed.
        task->start();
        task->complete(ProcessedImage(QUrl::fromLocalFile(original), kWindowSvg, std::nullopt, 4096,
                                      kWindowSvg.size(), std::move(savedPath), QStringLiteral("Balanced"),
                                      used, false, std::nullopt, std::nullopt, 1, 1));
        return task;
    }

    // Declared before the queue, which is given its store, so that it is destroyed after it.
    IsolatedSettings settings;
    std::unique_ptr<AsyncImageProcessingQueue> queue;
};

TEST_F(PreviewWindowTest, NoTaskShowsTheNoticeThenCloses) {
    // The window deletes itself on closing, so the test doesn't own it and only watches it through
    // a QPointer.
    QPointer<PreviewWindow> window = new PreviewWindow(std::nullopt, *queue);
    window->show();
    EXPECT_EQ(window->currentView(), window->missingView());
    // Looks through the labels by their text, so the notice may sit anywhere inside the view.
    const auto labels = window->missingView()->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->text() == QStringLiteral("This image is no longer in the queue.");
    }));
    plumet::test::saveShot(*window, QStringLiteral("preview-test-window-missing.png"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 30000));  // closed and deleted
}

TEST_F(PreviewWindowTest, ShowsThePreviewOfItsTask) {
    PLUMET_NEEDS_CORPUS();
    ProcessingTaskPtr task = completedTask();
    QPointer<PreviewWindow> window = new PreviewWindow(task->id(), *queue);
    EXPECT_EQ(window->size(), QSize(1000, 760));
    window->show();
    // The preview view appears first and its model loads after that. The waits are separate
    // because the model can only be reached through the view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->currentView() == window->previewView(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->previewView()->model()->isLoaded(); }, 30000));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("1f340.svg"));
    const auto* subtitle = window->statusBar()->findChild<QLabel*>();
    ASSERT_TRUE(subtitle);
    // Only the beginning is compared, since further facts may follow the dimensions.
    EXPECT_TRUE(subtitle->text().startsWith(QStringLiteral("64 \u00d7 64")));
    EXPECT_EQ(window->accessibleDescription(), subtitle->text());
    // The SVG side draws its deep-zoom tile before the picture is taken.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& svg = window->previewView()->model()->svgImage();
            return svg && svg->rasterizer && svg->rasterizer->tile();
        },
        30000));
    plumet::test::saveShot(*window, QStringLiteral("preview-test-window-default.png"));

    // A new result rebuilds the view; Escape closes the window.
    VisualSVGPreviewView* first = window->previewView();
    // Completing the same task again, with one more byte, stands for a new result. The exchange
    // happens during this call, so no wait comes before the check. The old pointer is only
    // compared, never used, as its view may be gone.
    task->complete(ProcessedImage(task->result()->originalURL, kWindowSvg + " ", std::nullopt, 4096,
                                  kWindowSvg.size() + 1, std::nullopt, QStringLiteral("Logo"), std::nullopt,
                                  false, std::nullopt, std::nullopt));
    EXPECT_NE(window->previewView(), first);
    // Sent to the view, not the window: the key has to travel up unaccepted for the window to
    // close.
    QTest::keyClick(window->previewView(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 30000));
}

TEST_F(PreviewWindowTest, FileExportReachesThePreviewWithItsProfile) {
    PLUMET_NEEDS_CORPUS();
    ProcessingTaskPtr task = completedTask();
    QPointer<PreviewWindow> window = new PreviewWindow(task->id(), *queue);
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->currentView() == window->previewView(); }, 5000));
    // The slot gets its action together with the preview. Without it, perform below would have
    // nothing to call.
    ASSERT_TRUE(window->exportSlot()->hasAction());
    QList<std::optional<ExportProfile>> asked;
    // Replaces the choice of a file with a recorder, so no dialog opens. It notes the profile and
    // doesn't use its last argument, so the request ends here.
    window->previewView()->model()->chooseExportFile = [&](const QString& name, const std::optional<QString>&,
                                                           std::optional<ExportProfile> profile, auto) {
        EXPECT_EQ(name, QStringLiteral("1f340.svg"));
        asked.append(profile);
    };
    EXPECT_TRUE(window->exportSlot()->perform(ExportProfile::outline));
    // An empty profile is a request of its own and must arrive empty, not be replaced by a
    // default.
    EXPECT_TRUE(window->exportSlot()->perform(std::nullopt));
    EXPECT_EQ(asked, (QList<std::optional<ExportProfile>>{ExportProfile::outline, std::nullopt}));
    // The toolbar's Export is the same action without a profile.
    window->toolbar()->exportAction()->trigger();
    EXPECT_EQ(asked.size(), 3);
    // The closure refers to the local list, so the window is deleted before the test's locals go.
    delete window;
}

TEST_F(PreviewWindowTest, ClosingWhileItsSaveIsOptimizedKeepsTheSave) {
    QTemporaryDir dir;
    const QString savedPath = dir.filePath(QStringLiteral("kept.svg"));
    // Starts at zero, so the optimizer blocks until the test releases it.
    QSemaphore release;
    settings.store().setValue(StoredSettings::autoOptimizeEnabled.key, true);
    // Blocks the thread the optimizer runs on, which can't be the test's own, since that one gives
    // the release. The SVG is returned unchanged, so the saved file can be compared with the
    // edited bytes.
    queue->setOptimizer([&](const QByteArray& svg, const SVGOptimizationSettings&, const CancelToken&) {
        release.acquire();
        return svg;
    });
    // No original to re-trace: the save takes the SVG on screen as it is.
    ProcessingTaskPtr task = completedTask(ConversionSettings::defaults(), QUrl::fromLocalFile(savedPath),
                                           dir.filePath(QStringLiteral("gone.png")));
    QPointer<PreviewWindow> window = new PreviewWindow(task->id(), *queue);
    window->show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->previewView() && window->previewView()->model()->isLoaded(); }, 30000));
    VisualSVGPreviewModel* model = window->previewView()->model();
    const QByteArray edited = kWindowSvg + "<!-- edited -->";
    // Hands the edit to the model as a finished trace would. The wait that follows is needed
    // because a save makes sense only once the model reports a change.
    model->applyTraceState(TraceState(edited));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->hasChanges(); }, 30000));
    model->saveRetraced();

    // The order is the point of the test: the save is stuck in the optimizer, the window closes
    // and is deleted, and only then may the optimizer go on. The model pointer must not be used
    // after this.
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 30000));
    release.release();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The file may be missing or incomplete while the save runs. Both simply count as not
            // yet, and the next poll reads it again.
            QFile file(savedPath);
            return file.open(QIODevice::ReadOnly) && file.readAll() == edited;
        },
        30000));
    // The task has to carry the saved bytes as well, or a window opened on it later would show the
    // old result.
    EXPECT_EQ(task->result()->vectorData, edited);
}

// Ctrl+S while the edited settings are still being traced, and the window
// closes at once: the save waits for that trace by itself and writes it.
TEST_F(PreviewWindowTest, ClosingWhileItsSaveWaitsForTheTraceKeepsTheSave) {
    PLUMET_NEEDS_CORPUS();
    QTemporaryDir dir;
    const QString savedPath = dir.filePath(QStringLiteral("kept.svg"));
    const QString original = QStringLiteral(PLUMET_CORPUS_DIR "/emoji64/1f340.png");
    // With optimizing off, the file holds the traced bytes as they are and can be compared with a
    // plain trace.
    settings.store().setValue(StoredSettings::autoOptimizeEnabled.key, false);
    // Written before the window is made, so the inspector is visible from the start.
    StoredSettings::previewInspectorVisible.write(settings.store(), true);
    const ConversionSettings balanced =
        *ConversionSettings::presetsByName().constFind(QStringLiteral("Balanced"));
    ProcessingTaskPtr task = completedTask(balanced, QUrl::fromLocalFile(savedPath), original);
    // Wraps the engine the application uses, so that a held trace gives the same bytes as the
    // reference trace further down.
    auto engine = std::make_shared<HeldEngine>(ImageVectorizer::shared().currentEngine());
    // Given before the window is made: its first view may be made (and its
    // session started) before the constructor returns, when the original is
    // read at once.
    QPointer<PreviewWindow> window = new PreviewWindow(task->id(), *queue, [engine] { return engine; });
    window->show();
    // Looked up at each call, because the view may not exist yet or may have been replaced. It
    // gives null until the model has a session.
    auto inspector = [&]() -> TraceInspectorView* {
        VisualSVGPreviewView* view = window->previewView();
        return view && view->model()->session() ? view->inspectorView() : nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return inspector() && inspector()->isVisible(); }, 30000));
    VisualSVGPreviewModel* model = window->previewView()->model();
    // If the session used another engine, the hold below would have no effect and the test would
    // prove nothing.
    ASSERT_EQ(model->session()->engine(), engine);

    // A first edit is traced and shown.
    ConversionSettings shown = inspector()->model().settings();
    shown.filterSpeckle += 2;
    inspector()->model().setSettings(shown);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The three conditions together mean that the first edit is over: its change is shown,
            // nothing is being traced, and the full-quality result for exactly these settings is
            // there. Otherwise the hold could catch a leftover of this trace.
            return model->hasChanges() && !model->traceStatus().isTracing &&
                   model->session()->fullResult(shown).has_value();
        },
        30000));

    // The next edit's trace cannot run before the window is gone.
    engine->hold = true;
    ConversionSettings edited = shown;
    edited.filterSpeckle += 4;
    // Stays at 1 or above: 6 becomes 4, while 2 would become 0 and is raised to 1. The type is
    // named because std::max needs two arguments of the same type.
    edited.colorPrecision = std::max<qint64>(1, edited.colorPrecision - 2);
    inspector()->model().setSettings(edited);
    QTest::keyClick(window.data(), Qt::Key_S, Qt::ControlModifier);
    // The save counts as running while it still waits for its trace. This is checked before
    // closing, so that the close really meets a pending save.
    ASSERT_TRUE(model->isSaving());
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 30000));
    // Lowered only after the window is gone, so the trace and the writing both happen without it.
    engine->hold = false;

    // Traces the same file with the same settings outside the window and the held engine. The
    // comparison relies on equal input and settings giving equal bytes.
    QFuture<QByteArray> reference = ImageVectorizer::shared().vectorize(original, edited, CancelToken());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reference.isFinished(); }, 30000));
    const QByteArray expected = reference.result();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QFile file(savedPath);
            return file.open(QIODevice::ReadOnly) && file.readAll() == expected;
        },
        30000));
    EXPECT_EQ(task->result()->vectorData, expected);
    // The settings are stored with the SVG, because an inspector opened later takes its values
    // from them.
    EXPECT_EQ(task->result()->usedSettings, edited);
}

// After a re-trace the status line and the panes' chips give the same
// numbers, written alike, in an English and a decimal-comma locale.
TEST_F(PreviewWindowTest, TheStatusLineAndTheChipsAgreeAfterARetrace) {
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("wide.png"));
    // Both sides are at least 1000, so each number needs a group separator: 1,200 × 1,000 in
    // English and 1.200 × 1.000 in German. One flat colour is enough, as the SVG is supplied
    // below.
    QImage image(1200, 1000, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(original));
    QByteArray retraced = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"1000\">";
    // 1500 paths make the path count need a separator as well.
    for (int i = 0; i < 1500; ++i) retraced += "<path d=\"M0 0H1V1Z\"/>";
    retraced += "</svg>";

    for (const QLocale& locale :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        // Adds the locale's name to a failure message, since both passes run the same checks.
        SCOPED_TRACE(locale.name().toStdString());
        // Set before the task and the window exist, so that their texts are written in this
        // locale. The window is declared later and is therefore destroyed before the locale is put
        // back.
        const LocaleScope scope(locale);
        ProcessingTaskPtr task = completedTask(ConversionSettings::defaults(), std::nullopt, original);
        // This window is never closed, so it doesn't delete itself; the pointer owns it and
        // removes it at the end of each pass.
        std::unique_ptr<PreviewWindow> window = std::make_unique<PreviewWindow>(task->id(), *queue);
        window->show();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The comparison canvas has to be the current one, because its chips are read
                // below.
                VisualSVGPreviewView* view = window->previewView();
                return view && view->model()->isLoaded() && view->currentCanvas() == view->compareCanvas();
            },
            30000));
        VisualSVGPreviewModel* model = window->previewView()->model();
        model->applyTraceState(TraceState(retraced));
        // The status line and the chips are read right after this, so the new SVG must have
        // reached the model first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->svgData() == retraced; }, 30000));

        // Splitting at the middle dot allows whole fields to be compared. A search in the full
        // text would also find 1,500 paths inside 11,500 paths.
        const QStringList status = window->statusBar()->findChild<QLabel*>()->text().split(u" \u00b7 "_qs);
        QStringList chipLines;
        // Pools the lines of the chips found in the canvas, so it doesn't matter which side shows
        // a number.
        for (const SlateInfoChip* chip :
             window->previewView()->compareCanvas()->findChildren<SlateInfoChip*>())
            chipLines << chip->lines();
        // Built with the locale of this pass, not typed in, so the same check holds for both ways
        // of writing numbers.
        const QString dimensions = locale.toString(1200) + u" \u00d7 "_qs + locale.toString(1000);
        const QString paths = locale.toString(1500) + u" paths"_qs;
        EXPECT_TRUE(status.contains(dimensions)) << status.join(u'|').toStdString();
        EXPECT_TRUE(status.contains(paths)) << status.join(u'|').toStdString();
        EXPECT_TRUE(chipLines.contains(dimensions)) << chipLines.join(u'|').toStdString();
        EXPECT_TRUE(chipLines.contains(paths)) << chipLines.join(u'|').toStdString();
    }
}

// The inspector seeds from the result's own settings when it is already
// shown as the window opens, and again when a save rebuilds the view.
TEST_F(PreviewWindowTest, AnInspectorShownAtOpeningShowsTheResultsOwnSettings) {
    PLUMET_NEEDS_CORPUS();
    // Must be stored before the window is made, as the test is about an inspector that is there
    // from the first moment.
    StoredSettings::previewInspectorVisible.write(settings.store(), true);
    ConversionSettings used = *ConversionSettings::presetsByName().constFind(QStringLiteral("Balanced"));
    // One step away from the preset, so an inspector that showed the preset's own values would
    // fail. The difference is also what the enabled reset button reflects.
    used.filterSpeckle = used.filterSpeckle + 1;
    ProcessingTaskPtr task = completedTask(used);
    QPointer<PreviewWindow> window = new PreviewWindow(task->id(), *queue);
    window->show();
    // Fetches the view again at each poll, because a save replaces it. An inspector that is
    // missing, hidden or not yet filled counts as not ready.
    auto inspectorShows = [&](qint64 speckle) {
        return QTest::qWaitFor(
            [&] {
                VisualSVGPreviewView* view = window->previewView();
                TraceInspectorView* inspector = view ? view->inspectorView() : nullptr;
                return inspector && inspector->isVisible() &&
                       inspector->model().settings().filterSpeckle == speckle &&
                       inspector->resetButton()->isEnabled();
            },
            30000);
    };
    EXPECT_TRUE(inspectorShows(used.filterSpeckle));

    // Two more than the used value, three above the preset, so the three states can't be mistaken
    // for one another.
    ConversionSettings saved = used;
    saved.filterSpeckle = used.filterSpeckle + 2;
    // Taken before the save, to tell the rebuilt view from this one by address.
    VisualSVGPreviewView* first = window->previewView();
    QFuture<bool> taken =
        window->root()->saveResult(kWindowSvg + "<!-- saved -->", QStringLiteral("Balanced"), saved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return taken.isFinished(); }, 30000));
    ASSERT_TRUE(taken.result());
    // The save can be reported as finished before the view is replaced. Without this wait, the
    // last check could look at the old inspector.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->previewView() != first; }, 30000));
    EXPECT_TRUE(inspectorShows(saved.filterSpeckle));
    // Deleted directly instead of closed, so nothing of the window is left when the queue is
    // destroyed.
    delete window;
}

}  // namespace
