#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <numbers>

#include "batch/Thumbnails.h"
#include "mainwindow/QuickLookDocument.h"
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

struct Shape {
    QByteArray data;
    QPainterPath path;  // the same subpaths, straight to the painter
};

// A grid of discs with a hole and an island in each hole, as one path's data.
// Each ring turns against the one around it when `flip`, so that under
// nonzero too it is a hole; otherwise they all turn one way, and only evenodd
// makes holes. With `framed`, a square frame around them all puts every
// subpath in one overlapping group. 14 cells give more than 40,000 elements.
Shape shape(int cells, bool framed, bool flip) {
    Shape s;
    if (framed) {
        s.path.addRect(20, 20, kSide - 40, kSide - 40);
        s.data += "M20 20H1180V1180H20Z";
    }
    const double cell = (kSide - 80) / cells;
    for (int row = 0; row < cells; ++row)
        for (int column = 0; column < cells; ++column) {
            const QPointF centre(40 + cell * (column + 0.5), 40 + cell * (row + 0.5));
            addRing(s.path, s.data, centre, cell * 0.45, flip);
            addRing(s.path, s.data, centre, cell * 0.3, !flip);
            addRing(s.path, s.data, centre, cell * 0.12, flip);
        }
    return s;
}

struct Sheet {
    QByteArray svg;
    QPainterPath reference;  // the same shapes, straight to the painter
};

// One path of more than 40,000 elements; with `framed`, longer than Qt SVG
// reads in one overlapping group. Inside the frame each disc is a hole itself.
Sheet sheet(bool evenOdd, bool framed) {
    Sheet s;
    const Shape grid = shape(14, framed, framed);
    s.reference = grid.path;
    s.reference.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    const QByteArray& data = grid.data;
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
double offShare(QImage a, QImage b, int tolerance = 96) {
    if (a.isNull() || b.isNull()) return 1;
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
            if (d > tolerance) ++off;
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

// ---- what the file says, through every road ---------------------------------

const QColor kBlue(0x1a, 0x5f, 0xb4);
const QColor kSand(0xff, 0xe0, 0xa0);
const QColor kRed(0xe0, 0x1b, 0x24);
const QColor kGreen(0x2e, 0xc2, 0x7e);

using Expected = std::function<void(QPainter&, QPainterPath)>;

struct DrawCase {
    const char* name;
    // The document's body; "@D@" stands for the path data.
    QByteArray body;
    bool framed;  // one overlapping group, drawn by the painter when it can be
    bool flip;
    // What SVG paints over the sand background, in document units.
    Expected expected;
    // Qt SVG draws the short document itself as SVG does.
    bool qtDrawsShortRight = true;
    // Channel difference beyond antialiasing.
    int tolerance = 96;
};

void nothing(QPainter&, QPainterPath) {}

const QByteArray kBackground = "<rect width=\"1200\" height=\"1200\" fill=\"#ffe0a0\"/>";

const DrawCase kDrawCases[] = {
    {"InDefs", "<defs><path id=\"p\" fill=\"#1a5fb4\" d=\"@D@\"/></defs>", true, true, nothing},
    {"InClipPath", "<clipPath id=\"c\"><path fill=\"#1a5fb4\" d=\"@D@\"/></clipPath>", true, true, nothing,
     false},
    {"InMask", "<mask id=\"m\"><path fill=\"#1a5fb4\" d=\"@D@\"/></mask>", true, true, nothing, false},
    {"InSymbol", "<symbol id=\"s\"><path fill=\"#1a5fb4\" d=\"@D@\"/></symbol>", true, true, nothing, false},
    {"InMarker", "<marker id=\"k\"><path fill=\"#1a5fb4\" d=\"@D@\"/></marker>", true, true, nothing, false},
    {"InPattern",
     "<pattern id=\"t\" width=\"1200\" height=\"1200\"><path fill=\"#1a5fb4\" d=\"@D@\"/></pattern>", true,
     true, nothing, false},
    // Drawn where it stands and again where it is used.
    {"UsedElsewhere",
     "<g xmlns:xlink=\"http://www.w3.org/1999/xlink\"><path id=\"p\" transform=\"scale(0.5)\" "
     "fill=\"#1a5fb4\" d=\"@D@\"/><use xlink:href=\"#p\" x=\"600\" y=\"600\"/></g>",
     false, false,
     [](QPainter& p, QPainterPath path) {
         p.save();
         p.scale(0.5, 0.5);
         p.fillPath(path, kBlue);
         p.restore();
         p.save();
         p.translate(600, 600);
         p.scale(0.5, 0.5);
         p.fillPath(path, kBlue);
         p.restore();
     }},
    {"UnderDisplayNone", "<g display=\"none\"><g><path fill=\"#1a5fb4\" d=\"@D@\"/></g></g>", true, true,
     nothing},
    {"UnderVisibilityHidden", "<g style=\"visibility:hidden\"><path fill=\"#1a5fb4\" d=\"@D@\"/></g>", true,
     true, nothing},
    {"EvenOddOnTheParent", "<g fill-rule=\"evenodd\"><path fill=\"#1a5fb4\" d=\"@D@\"/></g>", true, false,
     [](QPainter& p, QPainterPath path) {
         path.setFillRule(Qt::OddEvenFill);
         p.fillPath(path, kBlue);
     }},
    {"PaintFromTheParent",
     "<g fill=\"#1a5fb4\" style=\"stroke:#e01b24;stroke-width:6\" stroke-linejoin=\"round\"><path "
     "d=\"@D@\"/></g>",
     true, true,
     [](QPainter& p, QPainterPath path) {
         p.setBrush(kBlue);
         QPen pen(kRed, 6);
         pen.setJoinStyle(Qt::RoundJoin);
         p.setPen(pen);
         p.drawPath(path);
     }},
    {"OpacityOnTwoAncestors",
     "<g opacity=\"0.5\"><g style=\"opacity:0.6\"><path fill=\"#1a5fb4\" d=\"@D@\"/></g></g>", true, true,
     [](QPainter& p, QPainterPath path) {
         QColor c = kBlue;
         c.setAlphaF(0.3f);
         p.fillPath(path, c);
     }},
    // Translucent strokes that overlap their neighbours' and reach into
    // their fill: one path's stroke paints each pixel once, over all its fill.
    {"StrokedPiecesOverlap",
     "<path fill=\"#1a5fb4\" stroke=\"#e01b24\" stroke-opacity=\"0.5\" stroke-width=\"60\" d=\"@D@\"/>",
     false, false,
     [](QPainter& p, QPainterPath path) {
         p.fillPath(path, kBlue);
         QColor c = kRed;
         c.setAlphaF(0.5f);
         p.strokePath(path, QPen(c, 60, Qt::SolidLine, Qt::FlatCap, Qt::SvgMiterJoin));
     },
     true, 32},
    // Layers as Inkscape writes them; the rectangle before the path lies
    // under it, the one after over it.
    {"InkscapeLayers",
     "<g id=\"layer1\" style=\"display:inline\"><rect x=\"0\" y=\"0\" width=\"600\" height=\"1200\" "
     "style=\"display:inline;fill:#1a5fb4\"/></g>"
     "<g id=\"layer2\" style=\"display:inline\"><rect x=\"100\" y=\"100\" width=\"400\" height=\"400\" "
     "style=\"display:inline;fill:#2ec27e\"/><path style=\"display:inline;fill:#e01b24\" d=\"@D@\"/>"
     "<rect x=\"560\" y=\"560\" width=\"80\" height=\"80\" display=\"inline\" fill=\"#1a5fb4\"/></g>",
     true, true,
     [](QPainter& p, QPainterPath path) {
         p.fillRect(QRectF(0, 0, 600, 1200), kBlue);
         p.fillRect(QRectF(100, 100, 400, 400), kGreen);
         p.fillPath(path, kRed);
         p.fillRect(QRectF(560, 560, 80, 80), kBlue);
     }},
    {"LinearGradient",
     "<defs><linearGradient id=\"g\" x2=\"0\" y2=\"1\"><stop offset=\"0\" stop-color=\"#1a5fb4\"/>"
     "<stop offset=\"1\" stop-color=\"#e01b24\"/></linearGradient></defs><path fill=\"url(#g)\" d=\"@D@\"/>",
     false, false,
     [](QPainter& p, QPainterPath path) {
         const QRectF box = path.boundingRect();
         QLinearGradient gradient(box.topLeft(), box.bottomLeft());
         gradient.setColorAt(0, kBlue);
         gradient.setColorAt(1, kRed);
         p.fillPath(path, gradient);
     }},
};

struct DrawParam {
    const DrawCase* c;
    bool longPath;
};

void PrintTo(const DrawParam& p, std::ostream* out) {
    *out << p.c->name << (p.longPath ? " long" : " short");
}

class LongPathDrawing : public testing::TestWithParam<DrawParam> {
protected:
    void SetUp() override { plumet::test::ensureGuiApplication(); }
};

// Each road draws the document as a painter draws what the file says: the
// preview's tile, the thumbnail and Quick Look. The short variants are the
// same documents that Qt SVG reads whole.
TEST_P(LongPathDrawing, DrawsWhatTheFileSaysThroughEveryRoad) {
    const DrawCase& c = *GetParam().c;
    if (!GetParam().longPath && !c.qtDrawsShortRight) GTEST_SKIP() << "Qt SVG paints this content itself";
    const Shape s = shape(GetParam().longPath ? 14 : 3, c.framed, c.flip);
    QByteArray body = c.body;
    body.replace("@D@", s.data);
    const QByteArray svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"1200\" viewBox=\"0 0 1200 "
        "1200\">" +
        kBackground + body + "</svg>";
    if (GetParam().longPath) {
        ASSERT_GT(s.path.elementCount(), 40000);
    }

    auto expected = [&](QSize size) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size.width() / kSide, size.height() / kSide);
        painter.fillRect(QRectF(0, 0, kSide, kSide), kSand);
        c.expected(painter, s.path);
        return image;
    };

    const QSizeF document(kSide, kSide);
    const auto tile = VectorRasterizer::renderTile({QRectF(QPointF(0, 0), document), 0.5}, svg, document);
    ASSERT_TRUE(tile);
    EXPECT_LT(offShare(expected(QSize(600, 600)), tile->image, c.tolerance), 0.002) << "preview tile";

    const auto thumbnail = SVGThumbnailGenerator::thumbnail(svg, 300);
    ASSERT_TRUE(thumbnail);
    EXPECT_LT(offShare(expected(QSize(300, 300)), *thumbnail, c.tolerance), 0.004) << "thumbnail";

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("look.svg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(svg);
    file.close();
    const std::shared_ptr<SVGDrawing> look = QuickLookDocument::prepare(path);
    ASSERT_TRUE(look);
    QImage shown(QSize(600, 600), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    {
        QPainter painter(&shown);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF target = QuickLookDocument::documentRect(*look, QRectF(0, 0, 600, 600));
        look->render(&painter, target);
    }
    EXPECT_LT(offShare(expected(QSize(600, 600)), shown, c.tolerance), 0.002) << "Quick Look";
}

std::vector<DrawParam> drawParams() {
    std::vector<DrawParam> params;
    for (const DrawCase& c : kDrawCases)
        for (bool longPath : {true, false}) params.push_back({&c, longPath});
    return params;
}

INSTANTIATE_TEST_SUITE_P(Documents, LongPathDrawing, testing::ValuesIn(drawParams()),
                         [](const testing::TestParamInfo<DrawParam>& info) {
                             return std::string(info.param.c->name) +
                                    (info.param.longPath ? "Long" : "Short");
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
    EXPECT_TRUE(framed.documents[1].contains("<rect style=\"display:none\" x=\"0\""));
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
