/*
 * Checks that symbols drawn through a callback come out right as icons and as single pixmaps. The
 * callback works in logical units while the pixmap grows with the device pixel ratio, so both the
 * box it receives and the resulting pixels are examined.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "shell/views/SymbolCanvas.h"
#include "ui/WidgetApplication.h"

TEST(SymbolCanvas, IconHoldsOnePixmapPerRatioDrawnOverTheSameLogicalBox) {
    plumet::test::ensureWidgetApplication();
    QList<QRectF> boxes;
    const QIcon icon = SymbolCanvas::icon(20, {1, 2}, [&](QPainter& painter, const QRectF& box) {
        boxes << box;
        painter.setPen(SymbolCanvas::strokePen(Qt::black, 2));
        painter.drawLine(box.topLeft(), box.bottomRight());
    });
    // Both calls get the same 20 by 20 box; the ratio is applied to the painter, so drawing code
    // need not know it.
    EXPECT_EQ(boxes, (QList<QRectF>{QRectF(0, 0, 20, 20), QRectF(0, 0, 20, 20)}));
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(20, 20), QSize(40, 40)}));
    const QPixmap sharp = icon.pixmap(QSize(20, 20), 2);
    EXPECT_EQ(sharp.size(), QSize(40, 40));
    EXPECT_EQ(sharp.devicePixelRatio(), 2);
    // The stroke covers the whole diagonal at the higher ratio too.
    const QImage image = sharp.toImage().convertToFormat(QImage::Format_ARGB32);
    // Pixel 39 is the last of 20 × 2. Without scaling the line would end near 20 and leave this
    // corner clear.
    EXPECT_EQ(image.pixelColor(39, 39).alpha(), 255);
}

TEST(SymbolCanvas, DrawnPixmapIsClearAroundAnAntialiasedStroke) {
    plumet::test::ensureWidgetApplication();
    const QImage image = SymbolCanvas::drawn(16, 1,
                                             [](QPainter& painter, const QRectF&) {
                                                 painter.setPen(QPen(Qt::black, 1));
                                                 painter.drawLine(QPointF(0, 0), QPointF(16, 5));
                                             })
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    // The bottom left corner is far from the line, which falls just 5 pixels over the width of 16.
    EXPECT_EQ(image.pixelColor(0, 15).alpha(), 0) << "the canvas starts clear";
    bool partial = false;
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y) {
            const int alpha = image.pixelColor(x, y).alpha();
            // Without smoothing, a black stroke on a clear canvas would give alpha 0 or 255 and
            // nothing between.
            partial = partial || (alpha > 0 && alpha < 255);
        }
    EXPECT_TRUE(partial) << "a slanted stroke has soft edges";
}
