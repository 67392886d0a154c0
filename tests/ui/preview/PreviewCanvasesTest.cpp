/*
 * Shows the single and side-by-side canvases in real windows and checks the geometry and pixels
 * they produce. A PreviewTransform is shared by pointer: the canvas publishes its fit scale there,
 * drags and double clicks change its pan and zoom, and the tests read it or set it directly. Each
 * test waits until the window is exposed before it reads a result. The zoom test also has to wait
 * for the rasterizer's sharp tile, which arrives later.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "preview/DecodedPreviewImage.h"
#include "preview/PreviewTransform.h"
#include "preview/views/CanvasInteractionView.h"
#include "preview/views/PreviewMinimap.h"
#include "preview/views/PreviewPaneView.h"
#include "preview/views/SideBySideCanvas.h"
#include "preview/views/SinglePreviewCanvas.h"
#include "settings/ConversionSettings.h"
#include "trace/engines/NativeTraceEngine.h"
#include "trace/records/TraceInput.h"
#include "trace/records/TraceQuality.h"
#include "ui/Shots.h"
#include "ui/WidgetApplication.h"

namespace {

// The black square covers pixels 16 to 47 on both axes, so its left edge lies exactly at x = 16
// and the middle row crosses it.
QImage squareImage() {
    QImage source(64, 64, QImage::Format_RGBA8888);
    source.fill(Qt::white);
    for (int y = 16; y < 48; ++y)
        for (int x = 16; x < 48; ++x) source.setPixel(x, y, qRgb(0, 0, 0));
    return source;
}

// Runs both decoding steps in place, one after the other. The data must be decodable, because the
// result is dereferenced.
DecodedPreviewImage decodeNow(const QByteArray& data) {
    auto decoded = DecodedPreviewImage::assemble(data, DecodedPreviewImage::prepare(data), std::nullopt);
    EXPECT_TRUE(decoded);
    return *decoded;
}

TEST(SinglePreviewCanvas, EngineSVGEdgeAtZoom16SpansAtMostTwoDevicePixels) {
    plumet::test::ensureWidgetApplication();
    NativeTraceEngine engine;
    const QByteArray svg = engine.trace(TraceInput::fromImage(squareImage()), ConversionSettings::defaults(),
                                        TraceQuality::full(), CancelToken());
    const DecodedPreviewImage picture = decodeNow(svg);

    // Declared before the canvas, which keeps its address, so that it is destroyed after it.
    PreviewTransform transform;
    SinglePreviewCanvas canvas(&transform);
    canvas.resize(200, 200);
    canvas.setImage(picture);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    // The fit uses the whole pane without a margin and may enlarge: 200 / 64 = 3.125.
    EXPECT_DOUBLE_EQ(transform.fitScale(), 200.0 / 64);
    // The navigator fades in over most of so small a pane once zoomed; the
    // test looks at the picture under it.
    for (auto* minimap : canvas.findChildren<PreviewMinimap*>()) minimap->hide();

    // Zoom 16 with the square's left edge (x = 16) at the pane's centre.
    const double s = transform.fitScale() * 16;
    // At s = 3.125 × 16 = 50 points per pixel, the edge lies 16 pixels left of the picture's
    // centre at 32. Moving the picture right by 16 × 50 = 800 brings the edge to x = 100, the
    // middle of the pane.
    transform.setPan(QSizeF(16 * s, 0));
    transform.setZoom(16);
    // The sharp tile can arrive a paint after the rasterizer has it (on a
    // busy machine): the shot is taken again until it shows, or time is up.
    const auto blendedAcross = [](const QImage& shot) {
        // Counts opaque pixels on the middle row that are neither near black nor near white. A
        // sharp edge has one or two of them; a stretched low-resolution picture has a wide ramp.
        int blended = 0;
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, 100);
            if (qAlpha(p) == 255 && qRed(p) > 40 && qRed(p) < 215) ++blended;
        }
        return blended;
    };
    QImage shot;
    // A tile of a smaller scale may exist first, so its presence is not enough: it must be at
    // least as fine as the zoom asks for.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return picture.rasterizer->tile() && picture.rasterizer->tile()->scale >= s; }, 30000));
    (void)QTest::qWaitFor(
        [&] {
            // The last shot is kept even if time runs out. The result of this wait is dropped
            // because the checks below judge that shot.
            shot = canvas.grab().toImage();
            return blendedAcross(shot) <= 2;
        },
        30000);
    if (const QString folder = plumet::test::shotsFolder(); !folder.isEmpty())
        shot.save(folder + QStringLiteral("/preview-test-single-zoom16.png"));
    const int blended = blendedAcross(shot);
    EXPECT_LE(blended, 2);
    // One source pixel to the right of the edge must be black. Without this, an evenly white pane
    // would pass with no blended pixels at all.
    EXPECT_LT(qRed(shot.pixel(150, 100)), 16);
}

TEST(SinglePreviewCanvas, DragOnThePanePansTheSharedTransform) {
    plumet::test::ensureWidgetApplication();
    QImage image(100, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    PreviewTransform transform;
    SinglePreviewCanvas canvas(&transform);
    canvas.resize(400, 300);
    canvas.setImage(DecodedPreviewImage{image, QSizeF(100, 50), nullptr});
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    QWidget* layer = canvas.pane()->interactionView();
    QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(100, 100));
    // The move names the left button as held, which makes it a drag. From 100,100 to 130,90 the
    // pan is 30, -10.
    QMouseEvent move(QEvent::MouseMove, QPointF(130, 90), layer->mapToGlobal(QPointF(130, 90)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(layer, &move);
    QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(130, 90));
    EXPECT_EQ(transform.pan(), QSizeF(30, -10));
    QTest::mouseDClick(layer, Qt::LeftButton, {}, QPoint(200, 150));
    // The picture fits at 400 / 100 = 4, so actual size means a zoom of 0.25.
    EXPECT_DOUBLE_EQ(transform.fitScale() * transform.zoom(), 1.0);  // actual size
}

TEST(SideBySideCanvas, OnlyTheLeadingPanePublishesAndBothShareOneFrame) {
    plumet::test::ensureWidgetApplication();
    QImage original(1000, 500, QImage::Format_ARGB32_Premultiplied);
    original.fill(Qt::darkGreen);
    const QByteArray svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"800\">"
        "<circle cx=\"400\" cy=\"400\" r=\"300\" fill=\"#c02040\"/></svg>";
    PreviewTransform transform;
    SideBySideCanvas canvas(&transform);
    canvas.resize(801, 400);
    canvas.setImages(DecodedPreviewImage{original, QSizeF(1000, 500), nullptr}, decodeNow(svg));
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    const auto a = canvas.leadingPane()->geometryNow();
    const auto b = canvas.trailingPane()->geometryNow();
    // The reference takes the larger value on each axis: the width of the 1000 × 500 original and
    // the height of the 800 × 800 SVG. Both panes then use one frame, and a place in one picture
    // lines up with the same place in the other.
    EXPECT_EQ(a.referenceSize, QSizeF(1000, 800));
    EXPECT_EQ(a.frame, b.frame);
    EXPECT_DOUBLE_EQ(transform.fitScale(), a.fit);
    plumet::test::saveShot(canvas, QStringLiteral("preview-test-side-by-side.png"));
}

}  // namespace
