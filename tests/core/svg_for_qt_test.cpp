#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>

#include "batch/Thumbnails.h"
#include "preview/VectorRasterizer.h"
#include "support/GuiApplication.h"
#include "trace/svg/SVGDrawing.h"
#include "trace/svg/SVGForQt.h"
#include "trace/svg/SVGThumbnailGenerator.h"

namespace {

constexpr double kSide = 1200;

// One circle of cubic pieces, as a subpath; counter-clockwise when `reversed`.
void addRing(QPainterPath& path, QByteArray& data, QPointF centre, double radius, bool reversed) {
    constexpr int kPieces = 60;
    const double step = 2 * std::numbers::pi / kPieces * (reversed ? -1 : 1);
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    auto at = [&](double t) { return centre + radius * QPointF(std::cos(t), std::sin(t)); };
    auto tangent = [&](double t) { return radius * QPointF(-std::sin(t), std::cos(t)); };
    auto number = [&](QPointF p) {
        data += QByteArray::number(p.x(), 'f', 3) + ',' + QByteArray::number(p.y(), 'f', 3) + ' ';
    };
    path.moveTo(at(0));
    data += 'M';
    number(at(0));
    for (int i = 0; i < kPieces; ++i) {
        const double t1 = i * step, t2 = t1 + step;
        const QPointF c1 = at(t1) + k * tangent(t1), c2 = at(t2) - k * tangent(t2), end = at(t2);
        path.cubicTo(c1, c2, end);
        data += 'C';
        number(c1);
        number(c2);
        number(end);
    }
    path.closeSubpath();
    data += 'Z';
}

struct Sheet {
    QByteArray svg;
    QPainterPath reference;  // the same shapes, straight to the painter
};

// One path of more than 40,000 elements: a grid of discs with holes and an
// island in each hole. With `framed`, a square frame around them all puts
// every subpath in one overlapping group, longer than Qt SVG reads.
Sheet sheet(bool evenOdd, bool framed) {
    Sheet s;
    s.reference.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    QByteArray data;
    if (framed) {
        s.reference.addRect(20, 20, kSide - 40, kSide - 40);
        data += "M20 20H1180V1180H20Z";
    }
    constexpr int kCells = 14;
    const double cell = (kSide - 80) / kCells;
    for (int row = 0; row < kCells; ++row)
        for (int column = 0; column < kCells; ++column) {
            const QPointF centre(40 + cell * (column + 0.5), 40 + cell * (row + 0.5));
            // Each ring turns against the one around it, so that under nonzero
            // too it is a hole in it; inside the frame the disc itself is one.
            const bool flip = framed;
            addRing(s.reference, data, centre, cell * 0.45, flip);
            addRing(s.reference, data, centre, cell * 0.3, !flip);
            addRing(s.reference, data, centre, cell * 0.12, flip);
        }
    s.svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"1200\" viewBox=\"0 0 1200 1200\">"
        "<rect x=\"0\" y=\"0\" width=\"600\" height=\"1200\" fill=\"#ffe0a0\"/>"
        "<path id=\"sheet\" fill=\"#1a5fb4\" fill-rule=\"" +
        QByteArray(evenOdd ? "evenodd" : "nonzero") + "\" d=\"" + data +
        "\"/>"
        "<rect x=\"560\" y=\"560\" width=\"80\" height=\"80\" fill=\"#e01b24\"/></svg>";
    return s;
}

QImage reference(const Sheet& s, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size.width() / kSide, size.height() / kSide);
    painter.fillRect(QRectF(0, 0, 600, 1200), QColor(0xff, 0xe0, 0xa0));
    painter.fillPath(s.reference, QColor(0x1a, 0x5f, 0xb4));
    painter.fillRect(QRectF(560, 560, 80, 80), QColor(0xe0, 0x1b, 0x24));
    return image;
}

// Share of pixels that differ by more than antialiasing would.
double offShare(QImage a, QImage b) {
    a = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    b = b.convertToFormat(QImage::Format_ARGB32_Premultiplied).scaled(a.size());
    qint64 off = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d =
                std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                          std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
            if (d > 96) ++off;
        }
    }
    return double(off) / (double(a.width()) * a.height());
}

struct Case {
    bool evenOdd;
    bool framed;
};

class LongPathData : public testing::TestWithParam<Case> {
protected:
    void SetUp() override { plumet::test::ensureGuiApplication(); }
};

TEST_P(LongPathData, DrawsWholeThroughThePreviewAndThumbnailRoads) {
    const Case c = GetParam();
    const Sheet s = sheet(c.evenOdd, c.framed);
    qsizetype elements = 0;
    for (const auto& subpath : SVGForQt::readPathData(s.svg.mid(s.svg.indexOf(" d=\"") + 4)))
        elements += SVGForQt::elementCount(subpath);
    ASSERT_GT(elements, 40000);

    const QSize size(600, 600);
    const QImage expected = reference(s, size);
    // Qt SVG alone cuts the path: the fault this guards against.
    {
        QImage cut(size, QImage::Format_ARGB32_Premultiplied);
        cut.fill(Qt::transparent);
        QPainter painter(&cut);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer(s.svg).render(&painter, QRectF(QPointF(0, 0), size));
        painter.end();
        EXPECT_GT(offShare(expected, cut), 0.01);
    }

    // The preview's tiles: the whole document, and a zoomed region, with and
    // without the kept document.
    const QSizeF document(kSide, kSide);
    const auto whole = VectorRasterizer::renderTile({QRectF(QPointF(0, 0), document), 0.5}, s.svg, document);
    ASSERT_TRUE(whole);
    EXPECT_LT(offShare(expected, whole->image), 0.002);
    SVGDrawing kept(s.svg);
    ASSERT_TRUE(kept.isValid());
    const QRectF region(300, 300, 300, 300);
    const auto zoomed = VectorRasterizer::renderTile({region, 2.0}, kept, s.svg, document);
    ASSERT_TRUE(zoomed);
    EXPECT_LT(offShare(reference(s, QSize(2400, 2400)).copy(600, 600, 600, 600), zoomed->image), 0.002);

    // The thumbnail roads: the generator's and the batch row's.
    const auto thumbnail = SVGThumbnailGenerator::thumbnail(s.svg, 300);
    ASSERT_TRUE(thumbnail);
    EXPECT_LT(offShare(reference(s, QSize(300, 300)), *thumbnail), 0.004);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sheet.svg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(s.svg);
    file.close();
    const auto row = Thumbnails::makeThumbnail(path);
    ASSERT_TRUE(row);
    EXPECT_LT(offShare(reference(s, row->image.size()), row->image), 0.02);
}

INSTANTIATE_TEST_SUITE_P(FillRules, LongPathData,
                         testing::Values(Case{false, false}, Case{true, false}, Case{false, true},
                                         Case{true, true}),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.evenOdd ? "EvenOdd" : "NonZero") +
                                    (info.param.framed ? "OneLongGroup" : "ManyGroups");
                         });

TEST(SVGForQt, SplitsAtGroupsOrDrawsALongGroupItself) {
    const SVGForQt::Prepared many = SVGForQt::prepare(sheet(false, false).svg);
    EXPECT_TRUE(many.changed);
    ASSERT_EQ(many.documents.size(), 1);
    EXPECT_TRUE(many.groups.isEmpty());
    // Split into paths of the same attributes, the id kept once.
    const qsizetype paths = many.documents[0].count("<path");
    EXPECT_GE(paths, 4);
    EXPECT_EQ(many.documents[0].count("id=\"sheet\""), 1);
    EXPECT_EQ(many.documents[0].count("fill-rule=\"nonzero\""), paths);

    const SVGForQt::Prepared framed = SVGForQt::prepare(sheet(true, true).svg);
    ASSERT_EQ(framed.groups.size(), 1);
    ASSERT_EQ(framed.documents.size(), 2);
    EXPECT_EQ(framed.groups[0].path.fillRule(), Qt::OddEvenFill);
    EXPECT_EQ(framed.groups[0].brush.color(), QColor(0x1a, 0x5f, 0xb4));
    // Seam strokes on the long group are drawn too.
    QByteArray stroked = sheet(false, true).svg;
    stroked.replace("fill=\"#1a5fb4\"",
                    "fill=\"#1a5fb4\" stroke=\"#1a5fb4\" stroke-width=\"2\" stroke-linejoin=\"round\"");
    const SVGForQt::Prepared seams = SVGForQt::prepare(stroked);
    ASSERT_EQ(seams.groups.size(), 1);
    EXPECT_EQ(seams.groups[0].pen.widthF(), 2.0);
    EXPECT_EQ(seams.groups[0].pen.joinStyle(), Qt::RoundJoin);
    EXPECT_EQ(seams.groups[0].pen.color(), QColor(0x1a, 0x5f, 0xb4));
    // The rectangle drawn before goes in the first document only, the one after in the second only.
    EXPECT_TRUE(framed.documents[1].contains("<rect display=\"none\" x=\"0\""));
    EXPECT_FALSE(framed.documents[0].contains("x=\"560\""));
}

TEST(SVGForQt, ShortDocumentsPassUnchanged) {
    const QByteArray svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><path d=\"M0 0H5V5Z\"/></svg>";
    const SVGForQt::Prepared prepared = SVGForQt::prepare(svg);
    EXPECT_FALSE(prepared.changed);
    ASSERT_EQ(prepared.documents.size(), 1);
    EXPECT_EQ(prepared.documents[0].constData(), svg.constData());  // not even copied
}

TEST(SVGForQt, ReadsPathDataAsQtDoes) {
    // Relative and implicit commands, smooth curves, arcs; an error ends the reading.
    const auto subpaths = SVGForQt::readPathData(
        "m10 10 20 0v20h-20z m40 0 c0 10 10 10 10 0 s10-10 10 0"
        "Q80 0 90 10T110 10 a5 5 0 0 1 10 0 L x");
    ASSERT_EQ(subpaths.size(), 2);
    EXPECT_TRUE(subpaths[0].closed);
    EXPECT_EQ(subpaths[0].path.elementCount(), 5);
    EXPECT_EQ(subpaths[0].path.elementAt(1).x, 30);
    EXPECT_EQ(subpaths[0].path.elementAt(2).y, 30);
    EXPECT_FALSE(subpaths[1].closed);
    const QPainterPath& second = subpaths[1].path;
    EXPECT_EQ(second.elementAt(0).x, 50);  // relative to the closed subpath's start
    EXPECT_EQ(second.currentPosition(), QPointF(120, 10));
}

}  // namespace
