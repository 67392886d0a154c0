#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QSvgRenderer>
#include <cmath>
#include <numbers>
#include <optional>

#include "support/GuiApplication.h"
#include "support/SvgRaster.h"
#include "trace/svg/SVGDrawing.h"
#include "trace/svg/SVGPathReader.h"
#include "trace/svg/StrokeTiles.h"

// Its own namespace: the test sources are compiled together in groups.
namespace stroke_tiles_test {
namespace {

constexpr int kSide = 400;

QByteArray number(double v) {
    return QByteArray::number(v, 'f', 3);
}

QByteArray point(QPointF p) {
    return number(p.x()) + ' ' + number(p.y()) + ' ';
}

// Closed squares far off the canvas, for any pen: enough of them to take a
// path past what Qt SVG reads of one.
QByteArray farSquares() {
    QByteArray far = "M-900000 -900000h1v1h-1z";
    for (int i = 0; i < 7000; ++i) far += "m3 0h1v1h-1z";
    return far;
}

struct StrokeCase {
    const char* name;
    QByteArray data;
    QByteArray stroke;      // the path's stroke attributes
    QByteArray group = {};  // the group's attributes around it
    QByteArray viewBox = "0 0 400 400";
};

void PrintTo(const StrokeCase& c, std::ostream* out) {
    *out << c.name;
}

QByteArray document(const StrokeCase& c, const QByteArray& data) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"400\" viewBox=\"" + c.viewBox +
           "\"><g " + c.group + "><path fill=\"none\" " + c.stroke + " d=\"" + data + "\"/></g></svg>";
}

// Lines between points all over the canvas and beyond it.
QByteArray longLines(int count, double length, bool separate) {
    QRandomGenerator random(11);
    QByteArray d;
    QPointF at(200, 200);
    for (int i = 0; i < count; ++i) {
        const double angle = random.bounded(2 * std::numbers::pi);
        const QPointF centre(random.bounded(double(kSide)), random.bounded(double(kSide)));
        const QPointF half = length / 2 * QPointF(std::cos(angle), std::sin(angle));
        if (separate) {
            d += 'M' + point(centre - half) + 'L' + point(centre + half);
        } else {
            d += (i == 0 ? 'M' : 'L') + point(at);
            at = centre + half;
        }
    }
    return d;
}

QByteArray quadratics(int count) {
    QRandomGenerator random(5);
    QByteArray d = "M200 200";
    for (int i = 0; i < count; ++i)
        d += 'Q' + point(QPointF(random.bounded(400.0), random.bounded(400.0))) +
             point(QPointF(random.bounded(400.0), random.bounded(400.0)));
    return d;
}

// One subpath of `count` curves winding out from `centre`, each turning by
// `turn` and growing the radius by `growth`.
QPainterPath spiralPath(int count, QPointF centre, double turn, double start, double growth) {
    QPainterPath path;
    for (int i = 0; i < count; ++i) {
        const double a0 = i * turn, a1 = a0 + turn, r0 = start + i * growth, r1 = r0 + growth;
        const QPointF p0 = centre + r0 * QPointF(std::cos(a0), std::sin(a0));
        const QPointF p1 = centre + r1 * QPointF(std::cos(a1), std::sin(a1));
        const double k = r1 * turn / 3;
        if (i == 0) path.moveTo(p0);
        path.cubicTo(p0 + k * QPointF(-std::sin(a0), std::cos(a0)),
                     p1 - k * QPointF(-std::sin(a1), std::cos(a1)), p1);
    }
    return path;
}

// One subpath of 700 curves winding out from the centre, tight enough at
// first that a wide stroke leaves holes there.
QByteArray spiral() {
    const QPainterPath path = spiralPath(700, QPointF(200, 200), 0.35, 2, 0.27);
    QByteArray d = 'M' + point(path.elementAt(0));
    for (int i = 1; i + 2 < path.elementCount(); i += 3)
        d += 'C' + point(path.elementAt(i)) + point(path.elementAt(i + 1)) + point(path.elementAt(i + 2));
    return d;
}

// One subpath of `count` lines, rows of 100 up and down steps.
QByteArray zigzag(int count, double step, double rise) {
    QByteArray d = "M20 30";
    for (int i = 1; i <= count; ++i)
        d += 'L' + point(QPointF(20 + (i % 100) * step, 30 + (i / 100) * 24 + (i % 2) * rise));
    return d;
}

QByteArray star(int points, double outer, double inner) {
    QByteArray d;
    for (int i = 0; i < points; ++i) {
        const double a = i * 2 * std::numbers::pi / points, r = i % 2 ? outer : inner;
        d += (i == 0 ? 'M' : 'L') + point(QPointF(200 + r * std::cos(a), 200 + r * std::sin(a)));
    }
    return d + 'Z';
}

QByteArray tallZigzag() {
    QByteArray d = "M20 20";
    for (int i = 1; i < 4000; ++i) d += 'L' + point(QPointF(20 + (i % 2) * 360, 20 + i * 0.09));
    return d + 'Z';
}

// One subpath of arcs from point to point around the centre.
QByteArray arcs() {
    QByteArray d = "M200 60";
    for (int i = 1; i <= 320; ++i) {
        const double a = i * 2.4, r = 40 + (i % 7) * 20;
        d += "A" + number(30 + i % 50) + ' ' + number(20 + i % 30) + ' ' + number(i * 7) + ' ' +
             QByteArray::number(i % 2) + ' ' + QByteArray::number(i / 2 % 2) + ' ' +
             point(QPointF(200 + r * std::cos(a), 200 + r * std::sin(a)));
    }
    return d;
}

class LongStroke : public testing::TestWithParam<StrokeCase> {
protected:
    void SetUp() override { plumet::test::ensureGuiApplication(); }
};

// A long stroked path, padded past what Qt SVG reads with squares far off
// the canvas, draws through the road as Qt SVG draws its twin without them
// in one call: but for antialiasing, no pixel off.
TEST_P(LongStroke, DrawsAsQtSVGDrawsItInOneCall) {
    const StrokeCase& c = GetParam();
    QImage qt(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    qt.fill(Qt::white);
    {
        QPainter painter(&qt);
        QSvgRenderer(document(c, c.data)).render(&painter);
    }
    // As the road chooses (often one call), and in tiles whatever it costs.
    for (const bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "in tiles" : "as chosen");
        std::optional<StrokeTiles::AlwaysTiles> always;
        if (tiled) always.emplace();
        QImage road(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
        road.fill(Qt::white);
        {
            SVGDrawing drawing(document(c, c.data + farSquares()));
            ASSERT_EQ(drawing.documentCount(), 2) << "the road draws the path itself";
            QPainter painter(&road);
            drawing.render(&painter);
        }
        EXPECT_LE(plumet::test::shareOffBy(qt, road, 24), 0.002);
    }
}

const QByteArray kBlue = "stroke=\"#1a5fb4\" ";

INSTANTIATE_TEST_SUITE_P(
    Table, LongStroke,
    testing::Values(
        // Thin long segments.
        StrokeCase{"thin lines 0.1", longLines(1100, 800, true), kBlue + "stroke-width=\"0.1\""},
        StrokeCase{"thin lines 0.5", longLines(1100, 800, true), kBlue + "stroke-width=\"0.5\""},
        StrokeCase{"thin lines 1", longLines(1100, 800, true), kBlue + "stroke-width=\"1\""},
        StrokeCase{"thin polyline 0.5", longLines(1100, 800, false), kBlue + "stroke-width=\"0.5\""},
        StrokeCase{"polyline 2", longLines(1100, 300, false), kBlue + "stroke-width=\"2\""},
        // Curves, and a spiral wider than it bends, seen up close.
        StrokeCase{"quadratics 0.1", quadratics(600), kBlue + "stroke-width=\"0.1\""},
        StrokeCase{"quadratics 3", quadratics(600), kBlue + "stroke-width=\"3\" stroke-linejoin=\"round\""},
        StrokeCase{"spiral 12 round", spiral(), kBlue + "stroke-width=\"12\" stroke-linecap=\"round\""},
        StrokeCase{"spiral 12 round at 16x",
                   spiral(),
                   kBlue + "stroke-width=\"12\" stroke-linecap=\"round\"",
                   {},
                   "190 190 25 25"},
        StrokeCase{"arcs", arcs(), kBlue + "stroke-width=\"5\" stroke-linecap=\"square\""},
        // Caps, joins and miter limits.
        StrokeCase{"zigzag round", zigzag(1500, 3.6, 8),
                   kBlue + "stroke-width=\"12\" stroke-linecap=\"round\" "
                           "stroke-linejoin=\"round\""},
        StrokeCase{"zigzag bevel square", zigzag(1500, 3.6, 8),
                   kBlue + "stroke-width=\"9\" stroke-linecap=\"square\" stroke-linejoin=\"bevel\""},
        StrokeCase{"zigzag miter 1.5", zigzag(1500, 3.6, 8),
                   kBlue + "stroke-width=\"9\" stroke-miterlimit=\"1.5\""},
        StrokeCase{"zigzag miter 10", zigzag(1500, 3.6, 8),
                   kBlue + "stroke-width=\"9\" stroke-miterlimit=\"10\""},
        StrokeCase{"star miter 100", star(1100, 190, 60),
                   kBlue + "stroke-width=\"3\" stroke-miterlimit=\"100\""},
        StrokeCase{"closed zigzag 200", tallZigzag(), kBlue + "stroke-width=\"200\""},
        StrokeCase{"closed zigzag 200 round", tallZigzag(),
                   kBlue + "stroke-width=\"200\" stroke-linejoin=\"round\""},
        // See-through strokes.
        StrokeCase{"see-through", zigzag(1500, 3.6, 8), kBlue + "stroke-width=\"30\" stroke-opacity=\"0.5\""},
        StrokeCase{"see-through group", longLines(400, 300, false), kBlue + "stroke-width=\"8\"",
                   "opacity=\"0.6\""},
        // Scaled, skewed and stretched.
        StrokeCase{"scaled", zigzag(1500, 3.6, 8), kBlue + "stroke-width=\"9\"", "transform=\"scale(0.7)\""},
        StrokeCase{"skewed", spiral(), kBlue + "stroke-width=\"6\"", "transform=\"skewX(25)\""},
        StrokeCase{"stretched", arcs(), kBlue + "stroke-width=\"6\" stroke-linejoin=\"bevel\"",
                   "transform=\"translate(200 0) rotate(30) scale(1.6 0.5)\""},
        StrokeCase{"thin, turned", longLines(1100, 800, false), kBlue + "stroke-width=\"0.5\"",
                   "transform=\"rotate(30 200 200)\""},
        StrokeCase{"thin, stretched", longLines(1100, 800, false), kBlue + "stroke-width=\"0.5\"",
                   "transform=\"scale(1.5 0.6)\""},
        // Transforms that flatten the plane: Qt draws no stroke of the pen's own width.
        StrokeCase{"flattened", longLines(1100, 300, false), kBlue + "stroke-width=\"30\"",
                   "transform=\"matrix(1 1 1 1 0 0)\""},
        StrokeCase{"flattened, skewed", longLines(1100, 300, false), kBlue + "stroke-width=\"30\"",
                   "transform=\"matrix(0.5 0.5 1 1 0 0)\""}),
    [](const testing::TestParamInfo<StrokeCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p) name += std::isalnum(uchar(*p)) ? *p : '_';
        return name;
    });

struct DashCase {
    const char* name;
    QByteArray data;
    QPen pen;
    QTransform transform = {};
};

void PrintTo(const DashCase& c, std::ostream* out) {
    *out << c.name;
}

QPen dashed(double width, QList<qreal> pattern, double offset, Qt::PenCapStyle cap = Qt::FlatCap) {
    QPen pen(QColor(0x1a, 0x5f, 0xb4), width, Qt::SolidLine, cap, Qt::SvgMiterJoin);
    pen.setMiterLimit(4);
    pen.setDashPattern(pattern);
    pen.setDashOffset(offset);
    return pen;
}

class LongDashes : public testing::TestWithParam<DashCase> {
protected:
    void SetUp() override { plumet::test::ensureGuiApplication(); }
};

// Dashed, a long path drawn in tiles keeps the phase of its dashes across
// every cut: it draws as one drawPath of the same path draws it.
TEST_P(LongDashes, KeepTheirPhaseAcrossCuts) {
    const DashCase& c = GetParam();
    const QPainterPath path = SVGPathReader::read(QString::fromLatin1(c.data));
    const QPainterPath padded = SVGPathReader::read(QString::fromLatin1(c.data + farSquares()));
    QImage whole(kSide, kSide, QImage::Format_ARGB32_Premultiplied), tiled = whole;
    const StrokeTiles::AlwaysTiles always;
    for (QImage* image : {&whole, &tiled}) {
        image->fill(Qt::white);
        QPainter painter(image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(c.transform);
        painter.setPen(c.pen);
        if (image == &whole)
            painter.drawPath(path);
        else
            SVGDrawing::drawPathInTiles(&painter, padded, CancelToken());
    }
    EXPECT_LE(plumet::test::shareOffBy(whole, tiled, 24), 0.002);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LongDashes,
    testing::Values(DashCase{"zigzag", zigzag(1500, 3.6, 8), dashed(4, {3, 1.5, 0.75, 1.5}, 1.75)},
                    DashCase{"round on lines", longLines(300, 300, false),
                             dashed(3, {3, 5.0 / 3}, 0.8, Qt::RoundCap)},
                    DashCase{"square, skewed", zigzag(1500, 3.6, 8), dashed(3, {2, 2}, 0.5, Qt::SquareCap),
                             QTransform().shear(0.2, 0)},
                    DashCase{"beyond the canvas", longLines(300, 900, false), dashed(4, {2, 1}, 0.3)},
                    DashCase{"on curves", spiral(), dashed(2, {5, 2}, 1.5)},
                    DashCase{"thin", longLines(300, 300, false), dashed(1, {6, 3}, 1)}),
    [](const testing::TestParamInfo<DashCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p) name += std::isalnum(uchar(*p)) ? *p : '_';
        return name;
    });

// Each tile hands the painter only the segments that can reach it: a tile
// no segment's stroke reaches takes no call, and one that the stroke covers
// whole is filled without one.
TEST(StrokeTiles, ATileStrokesOnlyWhatReachesIt) {
    plumet::test::ensureGuiApplication();
    const StrokeTiles::AlwaysTiles always;
    // Rows of short steps, 200 to a row, and a long way back between rows.
    QPainterPath rows;
    std::vector<QPointF> points;
    for (int i = 0; i <= 20000; ++i)
        points.push_back(QPointF(100 + i % 200 * 5, 100 + i / 200 * 6 + i % 2 * 3));
    rows.moveTo(points[0]);
    for (size_t i = 1; i < points.size(); ++i) rows.lineTo(points[i]);
    QImage image(1200, 1200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    std::vector<StrokeTiles::Tile> tiles;
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap, Qt::SvgMiterJoin));
        StrokeTiles::draw(&painter, rows, CancelToken(), &tiles);
    }
    ASSERT_FALSE(tiles.empty());
    // What can reach a tile: a segment within the pen's half width (and the
    // miter of a join, and a pixel of antialiasing) of it.
    auto reaching = [&](const QRect& tile) {
        const QRectF near = QRectF(tile).adjusted(-6, -6, 6, 6);
        int count = 0;
        for (size_t i = 1; i < points.size(); ++i)
            if (QRectF(points[i - 1], points[i])
                    .normalized()
                    .adjusted(-0.01, -0.01, 0.01, 0.01)
                    .intersects(near))
                ++count;
        return count;
    };
    qint64 handed = 0;
    for (const StrokeTiles::Tile& t : tiles) {
        handed += t.elements;
        // A run of segments costs a move to its start besides them.
        const int reached = reaching(t.pixels);
        EXPECT_GT(reached, 0) << t.pixels.x() << "," << t.pixels.y();
        EXPECT_LE(t.elements, 2 * reached + 1) << t.pixels.x() << "," << t.pixels.y();
    }
    EXPECT_LT(handed, 4 * qint64(points.size())) << "the path is handed over about once";

    // A wide stroke covers most of the picture whole: filled, with no call.
    tiles.clear();
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 400, Qt::SolidLine, Qt::FlatCap, Qt::SvgMiterJoin));
        StrokeTiles::draw(&painter, rows, CancelToken(), &tiles);
    }
    qint64 filled = 0, all = 0;
    for (const StrokeTiles::Tile& t : tiles) {
        const qint64 area = qint64(t.pixels.width()) * t.pixels.height();
        all += area;
        if (t.filled) {
            filled += area;
            EXPECT_EQ(t.elements, 0);
        }
    }
    EXPECT_GT(filled, all / 2) << "of the pixels drawn";
}

}  // namespace
}  // namespace stroke_tiles_test

namespace stroke_tiles_test {
namespace {

struct HandedCase {
    const char* name;
    QPainterPath path;
    QPen pen;
    double zoom = 1;
};

void PrintTo(const HandedCase& c, std::ostream* out) {
    *out << c.name;
}

QPainterPath pageWideLines() {
    QPainterPath path;
    for (int i = 0; i < 20'000; ++i) {
        path.moveTo(0, 100 + i * 0.05);
        path.lineTo(1200, 100 + i * 0.05);
    }
    return path;
}

QPainterPath pageHighZigzag() {
    QPainterPath path;
    path.moveTo(0, 0);
    for (int i = 1; i <= 50'000; ++i) path.lineTo(i * 0.024, (i % 2) * 1200);
    return path;
}

QPainterPath stackedSquares() {
    QPainterPath path;
    for (int i = 0; i < 20'000; ++i) path.addRect(600, 600, 1, 1);
    return path;
}

QPen pen(double width) {
    return QPen(QColor(0x1a, 0x5f, 0xb4), width, Qt::SolidLine, Qt::FlatCap, Qt::SvgMiterJoin);
}

class HandedOver : public testing::TestWithParam<HandedCase> {
protected:
    void SetUp() override { plumet::test::ensureGuiApplication(); }
};

// A long stroke that one call draws cheaply is handed to the painter about
// once, not once for every tile each of its segments crosses, and drawn as
// that call draws it.
TEST_P(HandedOver, AboutOnceWhereOneCallIsCheap) {
    const HandedCase& c = GetParam();
    QImage image(1200, 1200, QImage::Format_ARGB32_Premultiplied), whole = image;
    std::vector<StrokeTiles::Tile> tiles;
    for (QImage* drawn : {&image, &whole}) {
        drawn->fill(Qt::white);
        QPainter painter(drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(600 - 600 * c.zoom, 600 - 600 * c.zoom);
        painter.scale(c.zoom, c.zoom);
        painter.setPen(c.pen);
        if (drawn == &image)
            StrokeTiles::draw(&painter, c.path, CancelToken(), &tiles);
        else
            painter.drawPath(c.path);
    }
    qint64 handed = 0;
    for (const StrokeTiles::Tile& t : tiles) handed += t.elements;
    EXPECT_LE(handed, 2 * qint64(c.path.elementCount())) << tiles.size() << " tiles";
    EXPECT_LE(plumet::test::shareOffBy(image, whole, 24), 0.002);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HandedOver,
    testing::Values(HandedCase{"page-wide lines", pageWideLines(), pen(3)},
                    HandedCase{"wide spiral", spiralPath(3000, QPointF(600, 600), 0.05, 5, 0.18), pen(200)},
                    HandedCase{"wide spiral at 4x", spiralPath(3000, QPointF(600, 600), 0.05, 5, 0.18),
                               pen(200), 4},
                    HandedCase{"page-high zigzag, thin", pageHighZigzag(), pen(1)},
                    HandedCase{"stacked squares", stackedSquares(), pen(25)}),
    [](const testing::TestParamInfo<HandedCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p) name += std::isalnum(uchar(*p)) ? *p : '_';
        return name;
    });

}  // namespace
}  // namespace stroke_tiles_test

namespace stroke_tiles_test {
namespace {

// A thin pen's long path, turned, drawn as one drawPath draws it (in runs
// its stroker takes one after the other), and nothing more once cancelled.
TEST(StrokeTiles, AThinPensLongPathDrawsAsOneCallDrawsIt) {
    plumet::test::ensureGuiApplication();
    QPainterPath zigzag;
    zigzag.moveTo(20, 20);
    for (int i = 1; i <= 150'000; ++i)
        zigzag.lineTo(20 + (i % 3000) * 0.12, 20 + (i / 3000) * 7 + (i % 2) * 40);
    QImage whole(kSide, kSide, QImage::Format_ARGB32_Premultiplied), drawn = whole, cancelled = whole;
    for (QImage* image : {&whole, &drawn, &cancelled}) {
        image->fill(Qt::white);
        QPainter painter(image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.rotate(3);
        painter.setPen(QPen(Qt::black, 0.8, Qt::SolidLine, Qt::FlatCap, Qt::SvgMiterJoin));
        if (image == &whole) {
            painter.drawPath(zigzag);
        } else {
            const CancelToken cancel;
            if (image == &cancelled) cancel.cancel();
            StrokeTiles::draw(&painter, zigzag, cancel);
        }
    }
    EXPECT_LE(plumet::test::shareOffBy(whole, drawn, 24), 0.002);
    QImage white(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    EXPECT_EQ(cancelled, white);
}

}  // namespace
}  // namespace stroke_tiles_test
