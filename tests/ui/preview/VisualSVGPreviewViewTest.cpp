/*
 * Drives the real preview view over a model filled with one corpus picture and its trace, then
 * checks which canvas, chip, banner and inspector the view shows. A test builds its inputs, then
 * the model, then the view on that model, and waits until the model reports itself loaded. Changes
 * are made through the model or by key events, and the results are read back from the view's
 * widgets. The animation switch is shared by the whole process, so tests that need fades or slides
 * turn it on only after loading.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "PlumetTestPaths.h"
#include "core/IsolatedSettings.h"
#include "inspector/views/SavePresetSheet.h"
#include "inspector/views/TraceInspectorView.h"
#include "preview/VisualSVGPreviewModel.h"
#include "preview/views/CanvasInteractionView.h"
#include "preview/views/CompareCanvas.h"
#include "preview/views/CrossFadeOverlay.h"
#include "preview/views/PreviewAnimations.h"
#include "preview/views/PreviewPaneView.h"
#include "preview/views/SideBySideCanvas.h"
#include "preview/views/SinglePreviewCanvas.h"
#include "preview/views/VisualSVGPreviewView.h"
#include "settings/ConversionSettings.h"
#include "support/Corpus.h"
#include "trace/engines/NativeTraceEngine.h"
#include "trace/records/TraceInput.h"
#include "trace/records/TraceQuality.h"
#include "ui/LayoutChecks.h"
#include "ui/Shots.h"
#include "ui/WidgetApplication.h"

namespace {

const QString kViewSample = QStringLiteral(PLUMET_CORPUS_DIR "/emoji64/1f340.png");

// Returns an empty array when the file cannot be opened, so a caller cannot tell that from an
// empty file.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Traces the sample on the spot with the default settings at full quality, so the SVG is ready
// before the model exists. Without the original only the image data is left out; its URL and size
// are still filled in.
PreviewInputs viewInputs(bool withOriginal) {
    NativeTraceEngine engine;
    PreviewInputs in;
    in.fileName = QStringLiteral("1f340.svg");
    in.originalURL = QUrl::fromLocalFile(kViewSample);
    const QByteArray original = readAll(kViewSample);
    if (withOriginal) in.originalImageData = original;
    in.originalFileSize = original.size();
    in.openingSVGData = engine.trace(TraceInput::fromFile(kViewSample), ConversionSettings::defaults(),
                                     TraceQuality::full(), CancelToken());
    // Taken from the traced bytes, so it has to come after the trace.
    in.svgFileSize = in.openingSVGData.size();
    in.presetUsed = QStringLiteral("Balanced");
    return in;
}

// Every test shows the traced corpus sample.
class PreviewViewTest : public testing::Test {
protected:
    // The corpus check comes first because every test here reads the sample. The application must
    // exist before a test creates its first widget.
    void SetUp() override {
        PLUMET_NEEDS_CORPUS();
        plumet::test::ensureWidgetApplication();
        PreviewAnimations::setEnabled(false);
    }
    // A test may end early on a failed assertion with animations still on; resetting the switch
    // here keeps that from reaching later tests.
    void TearDown() override { PreviewAnimations::setEnabled(false); }

    // Gives the view a fixed size, since column widths and scroll ranges depend on it, then runs
    // the event loop until the model has loaded. It returns void because the ASSERT macros need
    // that. The 30 seconds are an upper limit, not a delay.
    void showAndLoad(VisualSVGPreviewView& view) {
        view.resize(1000, 700);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.model()->isLoaded(); }, 30000));
    }

    // As a fixture member it is built before the models and views in a test body and destroyed
    // after them. Two views in one test therefore work on the same settings.
    IsolatedSettings settings;
};

TEST_F(PreviewViewTest, ComparisonShowsBothPicturesOnTheComparisonCanvas) {
    VisualSVGPreviewModel model(viewInputs(true));
    VisualSVGPreviewView view(&model);
    EXPECT_FALSE(view.inspectorColumn()->isVisible());
    showAndLoad(view);
    EXPECT_TRUE(qobject_cast<CompareCanvas*>(view.currentCanvas()));
    EXPECT_FALSE(view.originalUnavailableChip()->isVisible());
    EXPECT_FALSE(view.errorBanner()->isVisible());
    // The SVG side draws its deep-zoom tile before the picture is taken.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Image, rasterizer and tile are tested in this order, as each is reached through the
            // one before and may not be there yet.
            const auto& svg = model.svgImage();
            return svg && svg->rasterizer && svg->rasterizer->tile();
        },
        30000));
    plumet::test::saveShot(view, QStringLiteral("preview-test-view-comparison.png"));
}

TEST_F(PreviewViewTest, WithoutTheOriginalShowsTheSVGAloneWithTheChip) {
    VisualSVGPreviewModel model(viewInputs(false));
    VisualSVGPreviewView view(&model);
    showAndLoad(view);
    // With no original data to compare against, the model itself settles on the SVG mode, and the
    // canvas type follows from it.
    EXPECT_EQ(model.previewMode(), PreviewMode::svg);
    EXPECT_TRUE(qobject_cast<SinglePreviewCanvas*>(view.currentCanvas()));
    EXPECT_TRUE(view.originalUnavailableChip()->isVisible());
    EXPECT_EQ(view.originalUnavailableChip()->text(), QStringLiteral("Original unavailable"));
    plumet::test::saveShot(view, QStringLiteral("preview-test-view-svg-only.png"));
}

TEST_F(PreviewViewTest, BannerInspectorAndEscape) {
    int closes = 0;
    auto in = viewInputs(true);
    // Has to be set before the model is built from these inputs. The counter is captured by
    // reference, so it is declared ahead of the model and outlives it.
    in.onClose = [&] { ++closes; };
    VisualSVGPreviewModel model(in);
    VisualSVGPreviewView view(&model);
    showAndLoad(view);
    model.setConversionError(QStringLiteral("The engine stopped."));
    // Checked without running the event loop, so the banner must appear within the call that sets
    // the error.
    EXPECT_TRUE(view.errorBanner()->isVisible());
    EXPECT_EQ(view.errorBanner()->accessibleName(), QStringLiteral("Tracing failed: The engine stopped."));
    model.toggleInspector();
    EXPECT_TRUE(view.inspectorColumn()->isVisible());
    EXPECT_GE(view.inspectorColumn()->width(), VisualSVGPreviewView::kInspectorMinWidth);
    EXPECT_LE(view.inspectorColumn()->width(), VisualSVGPreviewView::kInspectorMaxWidth);
    plumet::test::saveShot(view, QStringLiteral("preview-test-view-banner-inspector.png"));
    // Escape reaches the view through the canvas, which passes it on.
    auto* canvas = qobject_cast<CompareCanvas*>(view.currentCanvas());
    ASSERT_TRUE(canvas);
    QWidget* layer = canvas->interactionView();
    // The Left key must stop at the canvas: the count is still 0 after it and becomes 1 only with
    // Escape.
    QTest::keyClick(layer, Qt::Key_Left);  // consumed by the canvas
    EXPECT_EQ(closes, 0);
    QTest::keyClick(layer, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}

TEST_F(PreviewViewTest, TheInspectorScrollsItsOptionsInsteadOfSqueezingThem) {
    VisualSVGPreviewModel model(viewInputs(true));
    VisualSVGPreviewView view(&model);
    showAndLoad(view);
    model.toggleInspector();
    // Looked up after the toggle, because the view keeps no inspector once its column has closed.
    auto* inspector = view.inspectorColumn()->findChild<TraceInspectorView*>();
    ASSERT_TRUE(inspector);
    auto* page = qobject_cast<QScrollArea*>(inspector->pages()->currentWidget());
    ASSERT_TRUE(page);
    // The first frame already has every row at its height.
    EXPECT_TRUE(plumet::test::nothingSqueezed(page->widget()));
    // A maximum of 0 would mean the whole page fits. Above 0, the rows kept their heights and the
    // surplus went to the scroll bar.
    EXPECT_GT(page->verticalScrollBar()->maximum(), 0);
    EXPECT_GE(view.inspectorColumn()->width(), VisualSVGPreviewView::kInspectorMinWidth);
    EXPECT_LE(view.inspectorColumn()->width(), VisualSVGPreviewView::kInspectorMaxWidth);

    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
    plumet::test::saveShot(view, QStringLiteral("preview-test-view-inspector-scrolled.png"));
    // And after the queued layout passes.
    QApplication::processEvents();
    EXPECT_TRUE(plumet::test::nothingSqueezed(page->widget()));
}

TEST_F(PreviewViewTest, SwappingSidesFadesFromThePictureShownBefore) {
    VisualSVGPreviewModel model(viewInputs(true));
    VisualSVGPreviewView view(&model);
    showAndLoad(view);
    ASSERT_TRUE(qobject_cast<CompareCanvas*>(view.currentCanvas()));
    // Loading ran with animations off, so the fade checked below comes from the swap.
    PreviewAnimations::setEnabled(true);

    model.setFlipped(true);
    CrossFadeOverlay* fade = view.swapFade();
    EXPECT_TRUE(fade->isVisible());
    EXPECT_EQ(fade->geometry(), view.currentCanvas()->geometry());
    // An exact comparison works here because no events have run since the swap, so the fade is
    // still at its start.
    EXPECT_EQ(fade->opacity(), 1.0);
    plumet::test::saveShot(view, QStringLiteral("preview-test-view-swap-fading.png"));
    // A second swap while fading fades again from what is on screen.
    model.setFlipped(false);
    EXPECT_TRUE(fade->isVisible());
    // The overlay hides itself when its fade ends, which needs the event loop that this wait runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fade->isVisible(); }, 30000));
    // Two swaps cancel out: true, then false.
    EXPECT_FALSE(model.isFlipped());

    // Off (tests, screenshots): the sides change at once.
    PreviewAnimations::setEnabled(false);
    model.setFlipped(true);
    EXPECT_FALSE(fade->isVisible());
}

TEST_F(PreviewViewTest, TheInspectorSlidesInAndOutAndOtherWindowsFollowAtOnce) {
    VisualSVGPreviewModel model(viewInputs(true));
    VisualSVGPreviewView view(&model);
    showAndLoad(view);
    VisualSVGPreviewModel otherModel(viewInputs(true));
    VisualSVGPreviewView other(&otherModel);
    showAndLoad(other);
    QWidget* column = view.inspectorColumn();
    // True as soon as no slide runs on the first view's column, including when none was started.
    // The callers therefore check visibility and width as well. It returns the result so that the
    // ASSERT stands in the test body and can end the test.
    auto settled = [&] {
        return QTest::qWaitFor([&] { return !PreviewAnimations::isRunning(column, "slide"); }, 30000);
    };
    PreviewAnimations::setEnabled(true);

    model.toggleInspector();
    EXPECT_TRUE(column->isVisible());
    EXPECT_LT(column->width(), VisualSVGPreviewView::kInspectorMinWidth);  // sliding in from nothing
    ASSERT_NE(view.inspectorView(), nullptr);
    // The other window follows the stored setting without sliding.
    EXPECT_TRUE(other.inspectorColumn()->isVisible());
    // Animations are on for the whole process at this point, so staying still is the other view's
    // own choice and not the effect of the switch.
    EXPECT_FALSE(PreviewAnimations::isRunning(other.inspectorColumn(), "slide"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(column->width(), VisualSVGPreviewView::kInspectorIdealWidth);
    EXPECT_EQ(other.inspectorColumn()->width(), VisualSVGPreviewView::kInspectorIdealWidth);

    // Hidden and shown again before the slide out ends: the inspector stays.
    TraceInspectorView* inspector = view.inspectorView();
    model.toggleInspector();
    EXPECT_TRUE(column->isVisible());  // still sliding out, with its content
    // The same pointer shows that the inspector was kept and not built anew, so whatever state it
    // holds survives a quick hide and show.
    EXPECT_EQ(view.inspectorView(), inspector);
    model.toggleInspector();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(column->isVisible());
    EXPECT_EQ(view.inspectorView(), inspector);
    EXPECT_EQ(column->width(), VisualSVGPreviewView::kInspectorIdealWidth);

    model.toggleInspector();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(column->isVisible());
    // The inspector goes only once the slide out has ended, in both views. The pointer saved above
    // must not be followed from here on.
    EXPECT_EQ(view.inspectorView(), nullptr);
    EXPECT_EQ(other.inspectorView(), nullptr);
}

}  // namespace
