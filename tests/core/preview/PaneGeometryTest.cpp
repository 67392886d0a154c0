/*
 * Checks the path from a pane's size, zoom and pan to the pixels on screen. PaneGeometry turns
 * these into a frame, a visible part in document units and a tile request; PaneRenderTask passes
 * requests to a rasterizer; PanePainter draws the bitmap or tile with the same geometry. The
 * geometry tests compare plain numbers, while the painting tests draw into an image and read
 * pixels back.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "preview/PaneGeometry.h"
#include "preview/PanePainter.h"
#include "preview/PaneRenderTask.h"
#include "preview/VectorRasterizer.h"
#include "settings/ConversionSettings.h"
#include "support/GuiApplication.h"
#include "trace/engines/NativeTraceEngine.h"
#include "trace/records/TraceInput.h"
#include "trace/records/TraceQuality.h"

namespace {

// Compares each side on its own, so expected values can be written as rounded decimals such as
// 366.67.
void expectRect(const QRectF& actual, const QRectF& expected, double tolerance = 0.01) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

std::shared_ptr<VectorRasterizer> idleRasterizer(QSizeF size) {
    // Never renders: these tests look at requests only.
    return VectorRasterizer::create(
        "<svg/>", size, [](auto, auto) {}, [](const CancelToken&, auto) {});
}

// The fit is the smaller of 400 / 1000 and 300 / 800, so 0.375, and zoom 4 makes the scale 1.5.
// The picture is then 1500 × 1200 points, centred at (400 - 1500) / 2 = -550 and (300 - 1200) / 2
// = -450. Dividing by the scale gives the visible part: 550 / 1.5 = 366.67 from the left and 400 /
// 1.5 = 266.67 wide.
TEST(PaneGeometry, ZoomedPaneFrameVisiblePartAndMagnification) {
    const auto g =
        PaneGeometry::make(QSizeF(400, 300), QSizeF(1000, 800), QSizeF(1000, 800), 4, QSizeF(0, 0));
    EXPECT_DOUBLE_EQ(g.fit, 0.375);
    EXPECT_DOUBLE_EQ(g.scale, 1.5);
    EXPECT_EQ(g.frame.topLeft(), QPointF(-550, -450));
    expectRect(g.visible, QRectF(366.67, 300, 266.67, 200));
    EXPECT_DOUBLE_EQ(g.tileMagnification(2), 3);
    const auto request = g.tileRequest(*idleRasterizer(QSizeF(1000, 800)), 2);
    ASSERT_TRUE(request);
    EXPECT_NEAR(request->scale, 4, 1e-9);  // √2 steps above 3
}

// Both panes use the larger size as reference, so their frames coincide and the two pictures line
// up. One unit of the half-size SVG covers two reference units, so its tile needs twice the
// magnification: 1.5 × 2 device pixels / 0.5 = 6.
TEST(PaneGeometry, SmallerSVGBesideALargerOriginalAsksInItsOwnUnits) {
    const QSizeF original(1000, 800), svg(500, 400);
    const QSizeF reference = PaneGeometry::sharedReference(original, svg);
    EXPECT_EQ(reference, original);
    const auto a = PaneGeometry::make(QSizeF(400, 300), reference, original, 4, QSizeF(0, 0));
    const auto b = PaneGeometry::make(QSizeF(400, 300), reference, svg, 4, QSizeF(0, 0));
    EXPECT_EQ(a.frame, b.frame);
    EXPECT_DOUBLE_EQ(b.ratio.width(), 0.5);
    EXPECT_DOUBLE_EQ(b.tileMagnification(2), 2 * 1.5 * 2);
    const auto request = b.tileRequest(*idleRasterizer(svg), 2);
    ASSERT_TRUE(request);
    // Centred on the visible part's centre in document units: (250, 200).
    EXPECT_NEAR(request->documentRect.center().x(), 250, 500.0 / 12);
}

// Width and height are chosen separately: 1000 comes from the first picture and 800 from the
// second, so the result has the shape of neither.
TEST(PaneGeometry, DifferentAspectRatiosShareTheLargerSides) {
    EXPECT_EQ(PaneGeometry::sharedReference(QSizeF(1000, 500), QSizeF(800, 800)), QSizeF(1000, 800));
}

// At zoom 1 the picture is 375 points wide and starts at 12.5. A pan of 399.9 would move its left
// edge to 412.4, beyond the 400 point pane, so there is nothing worth rendering.
TEST(PaneGeometry, NoRequestWhenThePictureIsOutOfView) {
    const auto g =
        PaneGeometry::make(QSizeF(400, 300), QSizeF(1000, 800), QSizeF(1000, 800), 1, QSizeF(399.9, 0));
    EXPECT_LE(g.visible.width(), 1);
    EXPECT_FALSE(g.tileRequest(*idleRasterizer(QSizeF(1000, 800)), 1));
}

// Without this case an empty pane would give a fit of 0, and dividing by the scale would have no
// meaning.
TEST(PaneGeometry, EmptyPaneFitsAtOne) {
    const auto g = PaneGeometry::make(QSizeF(0, 0), QSizeF(1000, 800), QSizeF(1000, 800), 1, QSizeF(0, 0));
    EXPECT_DOUBLE_EQ(g.fit, 1);
}

TEST(PaneRenderTask, ANewKeyCancelsTheOldPause) {
    plumet::test::ensureGuiApplication();
    QList<CancelToken> pauses;
    int renders = 0;
    // The render callback finishes at once, so the first request is complete before the second
    // arrives. The pause callback keeps the token and drops the continuation, so the second
    // request stays in its pause and the test can watch its token.
    auto rasterizer = VectorRasterizer::create(
        "<svg/>", QSizeF(100, 100),
        [&](auto, VectorRasterizer::Done done) {
            ++renders;
            done(VectorTile{QImage(1, 1, QImage::Format_ARGB32_Premultiplied), QRectF(0, 0, 10, 10), 1});
        },
        [&](const CancelToken& token, auto) { pauses.append(token); });
    PaneRenderTask task;
    task.update(rasterizer, VectorTileRequest{QRectF(0, 0, 10, 10), 1});
    EXPECT_EQ(renders, 1);
    task.update(rasterizer, VectorTileRequest{QRectF(50, 50, 10, 10), 1});
    task.update(rasterizer, VectorTileRequest{QRectF(50, 50, 10, 10), 1});  // same key: nothing new
    ASSERT_EQ(pauses.size(), 1);
    EXPECT_FALSE(pauses[0].isCancelled());
    // No request at all also ends a pending pause, as when the picture leaves the view.
    task.update(rasterizer, std::nullopt);
    EXPECT_TRUE(pauses[0].isCancelled());
}

// --- painting -----------------------------------------------------------------

QImage paintPane(const DecodedPreviewImage& picture, QSize pane, double zoom, QSizeF pan = {0, 0}) {
    QImage canvas(pane, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // The picture serves as its own reference here, so document units and reference units are the
    // same.
    const auto g = PaneGeometry::make(QSizeF(pane), picture.pixelSize, picture.pixelSize, zoom, pan);
    PanePainter::paint(painter, g, picture, zoom);
    return canvas;
}

int blendedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Meant for black and white pictures: a red value between the extremes shows that
            // smoothing mixed two pixels. The transparent background reads as red 0 and is not
            // counted.
            if (qRed(p) != 0 && qRed(p) != 255) ++count;
        }
    return count;
}

TEST(PanePainter, RasterBeyondFitKeepsSharpPixels) {
    plumet::test::ensureGuiApplication();
    QImage checker(4, 4, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) checker.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const DecodedPreviewImage picture{checker, QSizeF(4, 4), nullptr};
    // Each source pixel covers about 97 / 4 = 24.25 points, which does not fall on whole canvas
    // pixels, so smooth scaling would leave mixed values. Just above zoom 1 there must be none; at
    // exactly 1 the picture is still smoothed.
    EXPECT_EQ(blendedPixels(paintPane(picture, QSize(97, 97), 1.01)), 0);
    EXPECT_GT(blendedPixels(paintPane(picture, QSize(97, 97), 1.0)), 0);
}

TEST(PanePainter, DrawsOnlyTheVisiblePartOfALargeRaster) {
    plumet::test::ensureGuiApplication();
    QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgb(0, 0, 255));
    image.setPixel(500, 500, qRgb(255, 0, 0));
    const DecodedPreviewImage picture{image, QSizeF(1000, 1000), nullptr};
    const auto g =
        PaneGeometry::make(QSizeF(100, 100), QSizeF(1000, 1000), QSizeF(1000, 1000), 64, QSizeF(0, 0));
    const auto part = g.visibleSource(image.size());
    ASSERT_TRUE(part);
    EXPECT_LE(part->first.width(), 17);  // 100 / 6.4 pixels, rounded out
    const QImage canvas = paintPane(picture, QSize(100, 100), 64);
    // At 6.4 points per pixel the centre pixel (500, 500) covers the middle.
    EXPECT_EQ(canvas.pixel(52, 52), qRgb(255, 0, 0));
    // Source pixel 500 spans canvas points 50 to 56.4, so (52, 52) falls inside it, while (2, 2)
    // shows a pixel about seven places before it.
    EXPECT_EQ(canvas.pixel(2, 2), qRgb(0, 0, 255));
}

TEST(PanePainter, EngineSVGEdgeStaysSharpAtZoom16) {
    plumet::test::ensureGuiApplication();
    QImage source(64, 64, QImage::Format_RGBA8888);
    source.fill(Qt::white);
    for (int y = 16; y < 48; ++y)
        for (int x = 16; x < 48; ++x) source.setPixel(x, y, qRgb(0, 0, 0));
    NativeTraceEngine engine;
    const QByteArray svg = engine.trace(TraceInput::fromImage(source), ConversionSettings::defaults(),
                                        TraceQuality::full(), CancelToken());
    auto prepared = DecodedPreviewImage::prepare(svg);
    ASSERT_TRUE(prepared);
    const auto picture = DecodedPreviewImage::assemble(svg, prepared, std::nullopt);
    ASSERT_TRUE(picture && picture->rasterizer);
    // Pane 200×200 points at fit 200/64; zoom 16 about the square's left edge (x = 16).
    const QSizeF pane(200, 200);
    // The scale is 3.125 × 16 = 50 points per unit. Unpanned, x = 32 sits in the middle, so moving
    // the picture right by 16 × 50 = 800 points brings x = 16 to canvas column 100.
    const double fit = 200.0 / 64, s = fit * 16;
    const QSizeF pan((32 - 16) * s, 0);  // the edge at the pane's centre
    const auto g = PaneGeometry::make(pane, picture->pixelSize, picture->pixelSize, 16, pan);
    const auto request = g.tileRequest(*picture->rasterizer, 1);
    ASSERT_TRUE(request);
    const auto tile = VectorRasterizer::renderTile(*request, svg, picture->pixelSize);
    ASSERT_TRUE(tile);
    picture->rasterizer->adoptStaleTile(*tile);  // the tile as the pane would show it
    QImage canvas(pane.toSize(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter painter(&canvas);
        PanePainter::paint(painter, g, *picture, 16);
    }
    int blended = 0;
    for (int x = 0; x < canvas.width(); ++x) {
        // Row 100 crosses the square at y = 32, halfway down, so it meets only the left edge.
        // Columns 50 and 150 stand for x = 15 and x = 17, one unit to either side.
        const int r = qRed(canvas.pixel(x, 100));
        if (r > 16 && r < 239) ++blended;
    }
    EXPECT_LE(blended, 2);
    EXPECT_LT(qRed(canvas.pixel(150, 100)), 16);  // inside the square
    EXPECT_GT(qRed(canvas.pixel(50, 100)), 239);  // outside
}

}  // namespace
