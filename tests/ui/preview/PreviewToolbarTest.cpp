/*
 * Clicks through the preview toolbar and the comparison canvas and checks that model, labels,
 * buttons and canvases stay in step. The fixture's open() builds a window around one
 * VisualSVGPreviewModel, which is the state shared by toolbar and view: a click changes the model
 * or its transform, and the other parts follow. Tests call open() first, and it returns once the
 * model has loaded. Two tests at the end need no window and build an info chip or a bare toolbar
 * by themselves.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include "PlumetTestPaths.h"
#include "core/IsolatedSettings.h"
#include "preview/CompareDividerModel.h"
#include "preview/ExportMonitor.h"
#include "preview/PreviewTransform.h"
#include "preview/VisualSVGPreviewModel.h"
#include "preview/views/CanvasInteractionView.h"
#include "preview/views/CompareCanvas.h"
#include "preview/views/PreviewAnimations.h"
#include "preview/views/PreviewMinimap.h"
#include "preview/views/PreviewPaneView.h"
#include "preview/views/PreviewToolbar.h"
#include "preview/views/SideBySideCanvas.h"
#include "preview/views/SlateChip.h"
#include "preview/views/VisualSVGPreviewView.h"
#include "support/Corpus.h"
#include "support/LocaleScope.h"
#include "ui/Shots.h"
#include "ui/WidgetApplication.h"

namespace {

// PLUMET_CORPUS_DIR must be a string literal, since it is joined to the path at compile time.
// Tests that open with the original start with PLUMET_NEEDS_CORPUS for this file.
const QString kSample = QStringLiteral(PLUMET_CORPUS_DIR "/emoji64/1f340.png");
const QByteArray kSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
    "<rect x=\"8\" y=\"8\" width=\"48\" height=\"48\" fill=\"#2a8\"/></svg>";

// The original's data stays empty when it isn't wanted or the file can't be opened. The model then
// has only the SVG to show.
PreviewInputs sampleInputs(bool withOriginal) {
    PreviewInputs in;
    in.fileName = QStringLiteral("1f340.svg");
    QFile file(kSample);
    if (withOriginal && file.open(QIODevice::ReadOnly)) in.originalImageData = file.readAll();
    in.openingSVGData = kSvg;
    in.presetUsed = QStringLiteral("Balanced");
    return in;
}

// A preview window's content with its toolbar, loaded.
class PreviewToolbarTest : public testing::Test {
protected:
    void SetUp() override {
        plumet::test::ensureWidgetApplication();
        // With animations on, a check right after a click could meet a widget that is still fading
        // in or out.
        PreviewAnimations::setEnabled(false);
    }

    // Toolbar and view belong to the window, while both use the model through a plain pointer, so
    // the model is made first.
    void open(bool withOriginal) {
        model = std::make_unique<VisualSVGPreviewModel>(sampleInputs(withOriginal));
        window = std::make_unique<QMainWindow>();
        toolbar = new PreviewToolbar(window.get());
        window->addToolBar(toolbar);
        view = new VisualSVGPreviewView(model.get(), window.get());
        window->setCentralWidget(view);
        toolbar->setModel(model.get());
        window->resize(1100, 760);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Loading finishes through the event loop, which qWaitFor keeps running. Before that, the
        // toolbar's enabled states would not be the final ones.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->isLoaded(); }, 10000));
    }

    // Presses the button the toolbar made for the action instead of triggering the action, so a
    // disabled button stays without effect as it would for a user. An action that isn't on the
    // toolbar has no widget and fails here.
    void click(QAction* action) {
        auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(action));
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Members are destroyed in reverse order: first the window with its toolbar and view, then the
    // model they point to, and last the settings.
    IsolatedSettings settings;
    std::unique_ptr<VisualSVGPreviewModel> model;
    std::unique_ptr<QMainWindow> window;
    PreviewToolbar* toolbar = nullptr;
    VisualSVGPreviewView* view = nullptr;
};

TEST_F(PreviewToolbarTest, ZoomStepsShowTheirPercentageAndStopAtTheLimits) {
    PLUMET_NEEDS_CORPUS();
    open(true);
    PreviewTransform* t = model->transform();
    // Pins the fit scale, so that the expected percentages depend on the zoom alone and not on the
    // window's size.
    t->setFitScale(1);
    t->resetToFit();
    EXPECT_EQ(toolbar->zoomLabel()->text(), QStringLiteral("100%"));
    // A step multiplies or divides by 1.25: 1 becomes 1.25, then 1.5625, shown as 156%. From fit,
    // one step out is 1 / 1.25 = 0.8.
    click(toolbar->zoomInAction());
    EXPECT_EQ(toolbar->zoomLabel()->text(), QStringLiteral("125%"));
    click(toolbar->zoomInAction());
    EXPECT_EQ(toolbar->zoomLabel()->text(), QStringLiteral("156%"));
    EXPECT_EQ(toolbar->zoomLabel()->accessibleName(), QStringLiteral("Zoom 156 percent"));
    click(toolbar->fitAction());
    click(toolbar->zoomOutAction());
    EXPECT_EQ(toolbar->zoomLabel()->text(), QStringLiteral("80%"));

    t->setZoom(64);
    EXPECT_EQ(toolbar->zoomLabel()->text(), QStringLiteral("6400%"));
    // 64 and 0.05 are the ends of the range. A further step, which would give 80 or 0.04, leaves
    // the zoom exactly where it is.
    click(toolbar->zoomInAction());
    EXPECT_EQ(t->zoom(), 64);
    t->setZoom(0.05);
    click(toolbar->zoomOutAction());
    EXPECT_EQ(t->zoom(), 0.05);
    EXPECT_EQ(toolbar->zoomLabel()->text(), QStringLiteral("5%"));
}

TEST_F(PreviewToolbarTest, SaveFollowsTheModelAndSwapIsOnlyInTheTwoSidedModes) {
    PLUMET_NEEDS_CORPUS();
    open(true);
    // A freshly loaded result has no edits, so there is nothing to save. The tooltip gives that
    // reason and the button isn't emphasised.
    EXPECT_FALSE(toolbar->saveAction()->isEnabled());
    EXPECT_EQ(toolbar->saveAction()->toolTip(), QStringLiteral("No changes to save"));
    EXPECT_FALSE(toolbar->saveButton()->property("prominent").toBool());
    EXPECT_EQ(toolbar->exportAction()->toolTip(),
              QStringLiteral("Export as an outline, cut file or layered SVG (Ctrl+Shift+E)"));

    EXPECT_TRUE(toolbar->swapAction()->isVisible());
    click(toolbar->swapAction());
    EXPECT_TRUE(model->isFlipped());
    // Modes 2 and 3 have no second side to swap with. The flip made above survives these mode
    // changes, and the label checks below rely on that.
    for (int i : {2, 3}) {
        toolbar->modeAction(i)->trigger();
        EXPECT_FALSE(toolbar->swapAction()->isVisible());
    }
    toolbar->modeAction(1)->trigger();
    EXPECT_EQ(model->previewMode(), PreviewMode::sideBySide);
    EXPECT_TRUE(toolbar->swapAction()->isVisible());
    // Flipped: the SVG pane leads, each pane with its labels.
    auto* sideBySide = qobject_cast<SideBySideCanvas*>(view->currentCanvas());
    ASSERT_TRUE(sideBySide && sideBySide->leadingPane()->labels());
    EXPECT_TRUE(sideBySide->leadingPane()->labels()->titleChip()->text().startsWith(QStringLiteral("SVG")));
    EXPECT_TRUE(
        sideBySide->trailingPane()->labels()->titleChip()->text().startsWith(QStringLiteral("Original")));

    // Starts the monitor alone, without an export behind it. The toolbar and the chip listen to
    // the monitor, so this is enough to put them in the busy state, at 0% because no progress is
    // reported.
    model->exportMonitor()->start(ExportProfile::layered);
    EXPECT_FALSE(toolbar->exportAction()->isEnabled());
    EXPECT_EQ(toolbar->exportAction()->toolTip(), QStringLiteral("Exporting…"));
    EXPECT_TRUE(view->exportChip()->isVisible());
    EXPECT_EQ(view->exportChip()->text(), QStringLiteral("Exporting Layered… 0%"));
    model->exportMonitor()->finish();
    EXPECT_TRUE(toolbar->exportAction()->isEnabled());
    EXPECT_FALSE(view->exportChip()->isVisible());
}

TEST_F(PreviewToolbarTest, WithoutTheOriginalOnlyTheSVGSegmentIsEnabled) {
    // Needs no corpus, since no original is read.
    open(false);
    EXPECT_FALSE(toolbar->modePicker()->isEnabled());
    EXPECT_FALSE(toolbar->modeAction(0)->isEnabled());
    EXPECT_TRUE(toolbar->modeAction(3)->isEnabled());
    EXPECT_FALSE(toolbar->swapAction()->isVisible());
    // Inspector and zoom work on the SVG alone, so they stay available.
    EXPECT_TRUE(toolbar->inspectorAction()->isEnabled());
    EXPECT_TRUE(toolbar->zoomInAction()->isEnabled());
}

TEST_F(PreviewToolbarTest, CtrlAltITogglesTheInspectorAndANewWindowFollows) {
    PLUMET_NEEDS_CORPUS();
    open(true);
    EXPECT_FALSE(view->inspectorColumn()->isVisible());
    // The key goes to the window, not to the toolbar or the view, so the shortcut has to work from
    // there.
    QTest::keyClick(window.get(), Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(view->inspectorColumn()->isVisible());
    EXPECT_TRUE(toolbar->inspectorAction()->isChecked());
    EXPECT_EQ(toolbar->inspectorAction()->toolTip(),
              QStringLiteral("Show or hide the inspector (Ctrl+Alt+I)"));
    // A model made now starts with the choice just stored. After the next toggle it must report
    // the new value too, without being built again.
    VisualSVGPreviewModel second(sampleInputs(true));
    EXPECT_TRUE(second.showInspector());
    QTest::keyClick(window.get(), Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(view->inspectorColumn()->isVisible());
    EXPECT_FALSE(second.showInspector());
}

TEST_F(PreviewToolbarTest, TheComparisonCanvasDragsItsDividerAndPicksItsMode) {
    PLUMET_NEEDS_CORPUS();
    open(true);
    auto* canvas = view->compareCanvas();
    ASSERT_EQ(view->currentCanvas(), canvas);
    CompareDividerModel* divider = model->divider();
    QWidget* layer = canvas->interactionView();
    // A snapshot of the geometry before the drag. It goes stale for the divider line once the
    // divider moves, so the line is asked for again before the second drag.
    const auto g = canvas->geometryNow();
    const int lineX = int(g.dividerLine().x1());
    const int y = canvas->height() / 2;
    // 24 points from the line drags it.
    QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(lineX - 24, y));
    // The divider goes to the pointer itself; the 24 points between press and line are not kept as
    // an offset. If the picture starts at 100 and is 600 wide, the pointer goes to 250. The
    // tolerance covers the cut to whole points.
    QTest::mouseMove(layer, QPoint(int(g.imageRect.left() + g.imageRect.width() * 0.25), y));
    QTest::mouseRelease(layer, Qt::LeftButton, {},
                        QPoint(int(g.imageRect.left() + g.imageRect.width() * 0.25), y));
    EXPECT_NEAR(divider->position(), 0.25, 0.01);
    // 25 points from it pans.
    const int movedX = int(canvas->geometryNow().dividerLine().x1());
    const QSizeF panBefore = model->transform()->pan();
    // One point further out misses the divider, so the same kind of drag moves the picture by 40
    // points and leaves the divider where it was.
    QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(movedX + 25, y));
    QTest::mouseMove(layer, QPoint(movedX + 65, y));
    QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(movedX + 65, y));
    EXPECT_NEAR(divider->position(), 0.25, 0.01);
    EXPECT_NE(model->transform()->pan(), panBefore);

    QToolButton* angled = canvas->modeButton(ComparisonDividerMode::angled);
    EXPECT_EQ(angled->accessibleName(), QStringLiteral("Angled Divider"));
    EXPECT_EQ(canvas->modeButton(ComparisonDividerMode::movable)->toolTip(),
              QStringLiteral("Movable Divider"));
    // The distances to the edges are 0.3 left, 0.7 right, 0.4 top and 0.6 bottom. The left edge is
    // nearest, so angled mode moves x to 0 and keeps y at 0.4.
    divider->setTopHandle(QPointF(0.3, 0.4));
    QTest::mouseClick(angled, Qt::LeftButton);
    EXPECT_EQ(divider->mode(), ComparisonDividerMode::angled);
    EXPECT_TRUE(angled->isChecked());
    EXPECT_EQ(divider->topHandle(), QPointF(0, 0.4));  // snapped onto the nearest edge
    plumet::test::saveShot(*canvas, QStringLiteral("preview-test-compare-angled.png"));

    // The navigator shows beyond fit only and takes no clicks while hidden.
    EXPECT_FALSE(canvas->minimap()->isShown());
    EXPECT_TRUE(canvas->minimap()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Four times fit is enough to bring the navigator up; the shot below is taken with it showing.
    model->transform()->setZoom(4);
    EXPECT_TRUE(canvas->minimap()->isShown());
    EXPECT_EQ(canvas->minimap()->accessibleName(), QStringLiteral("Navigator"));
    plumet::test::saveShot(*canvas, QStringLiteral("preview-test-compare-zoomed.png"));
}

TEST(SlateInfoChip, ShowsTheLinesItHasAndCutsDimensions) {
    plumet::test::ensureWidgetApplication();
    // Fixes the thousands separator as a comma for the rest of the test, whatever the machine's
    // own locale is.
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    SlateInfoChip chip;
    chip.setFacts({QStringLiteral("a.png"), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(chip.lines(), QStringList{QStringLiteral("a.png")});
    // The missing second fact leaves no empty line, so the dimensions move up to index 1 and five
    // facts give four lines. 1919.7 is cut to 1,919, not rounded to 1,920.
    chip.setFacts({QStringLiteral("a.png"), std::nullopt, QSizeF(1919.7, 1080), QStringLiteral("3 paths"),
                   QStringLiteral("Logo")});
    EXPECT_EQ(chip.lines().at(1), QStringLiteral("1,919 × 1,080"));  // counted like the status line
    EXPECT_EQ(chip.lines().size(), 4);
    // A name of 400 characters must not widen the chip beyond its limit.
    chip.setFacts({QString(400, u'x'), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_LE(chip.sizeHint().width(), SlateInfoChip::kMaxWidth);
}

}  // namespace

namespace {

// The zoom buttons show magnifiers, not arrows, and Export is not Save's
// symbol, with or without an icon theme.
TEST(PreviewToolbarSymbols, ZoomAndExportHaveTheirOwnSymbols) {
    plumet::test::ensureWidgetApplication();
    // No model is set: the symbols belong to the actions from the start.
    PreviewToolbar toolbar;
    // QIcon has no comparison of its own, so the icons are drawn at one size and compared as
    // pixels.
    auto picture = [](const QIcon& icon) { return icon.pixmap(18, 18).toImage(); };
    EXPECT_NE(picture(toolbar.exportAction()->icon()), picture(toolbar.saveAction()->icon()));
    EXPECT_NE(picture(toolbar.zoomInAction()->icon()), picture(toolbar.zoomOutAction()->icon()));
    // The arrows are taken from the toolbar's own style, so that a button falling back on them
    // would match exactly.
    EXPECT_NE(picture(toolbar.zoomInAction()->icon()),
              picture(toolbar.style()->standardIcon(QStyle::SP_ArrowUp)));
    EXPECT_NE(picture(toolbar.zoomOutAction()->icon()),
              picture(toolbar.style()->standardIcon(QStyle::SP_ArrowDown)));
}

}  // namespace
