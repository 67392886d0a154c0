#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QStringEncoder>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <numbers>

#include "batch/Thumbnails.h"
#include "mainwindow/QuickLookDocument.h"
#include "preview/DecodedPreviewImage.h"
#include "preview/VectorRasterizer.h"
#include "settings/ConversionSettings.h"
#include "support/GuiApplication.h"
#include "support/SvgRaster.h"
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
double offShare(const QImage& a, const QImage& b, int tolerance = 96) {
    if (a.isNull() || b.isNull()) return 1;
    return plumet::test::shareOffBy(a, b.scaled(a.size()), tolerance);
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
    const QImage shown = QuickLookDocument::draw(*look, QSize(600, 600));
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

// ---- documents other programs write: long against cut by hand --------------

// A path's subpaths in rows of the picture, so that it can be cut by hand
// into short paths along rows.
struct RowPath {
    std::vector<QByteArray> rows;  // data of the subpaths of each row
    // With a frame, its band of each row is the first subpath of a cut piece
    // (bands meet at whole pixels at the sizes drawn here).
    std::vector<QByteArray> frameBands;
    QByteArray frame;

    QByteArray data(const QByteArray& separator = {}) const {
        QByteArray out = frame;
        for (const QByteArray& row : rows) {
            if (!out.isEmpty()) out += separator;
            out += row;
        }
        return out;
    }
    // Short data, `rowsPerPiece` rows each.
    std::vector<QByteArray> pieces(size_t rowsPerPiece) const {
        std::vector<QByteArray> out;
        for (size_t r = 0; r < rows.size(); r += rowsPerPiece) {
            const size_t end = std::min(rows.size(), r + rowsPerPiece);
            QByteArray piece;
            if (!frameBands.empty()) {
                const QByteArray& first = frameBands[r];
                const QByteArray& last = frameBands[end - 1];
                // The band from the first row's top to the last row's bottom.
                piece += first.left(first.indexOf('V') + 1) + last.mid(last.indexOf('V') + 1);
            }
            for (size_t k = r; k < end; ++k) piece += rows[k];
            out.push_back(piece);
        }
        return out;
    }
};

// The ring grid of `shape`, row by row; framed, each ring is a hole in the
// frame (under either fill rule).
RowPath ringRows(bool framed) {
    constexpr int kCells = 14;
    RowPath out;
    const double cell = (kSide - 80) / kCells;
    for (int row = 0; row < kCells; ++row) {
        QByteArray data;
        QPainterPath unused;
        for (int column = 0; column < kCells; ++column) {
            const QPointF centre(40 + cell * (column + 0.5), 40 + cell * (row + 0.5));
            addRing(unused, data, centre, cell * 0.45, framed);
            addRing(unused, data, centre, cell * 0.3, !framed);
            addRing(unused, data, centre, cell * 0.12, framed);
        }
        out.rows.push_back(data);
        if (framed) {
            const double top = row == 0 ? 20 : 40 + cell * row;
            const double bottom = row == kCells - 1 ? 1180 : 40 + cell * (row + 1);
            out.frameBands.push_back("M20 " + QByteArray::number(top) + "H1180V" +
                                     QByteArray::number(bottom) + "H20Z");
        }
    }
    if (framed) out.frame = "M20 20H1180V1180H20Z";
    return out;
}

// Nearly whole circles, each one arc of four curves (twelve elements) in a
// few characters: more than 32,767 elements in under 64,000 characters.
RowPath arcRows() {
    RowPath out;
    for (int row = 0; row < 52; ++row) {
        QByteArray data = "M30 " + QByteArray::number(30 + 22 * row) + "a10 10 0 1 0 1 0";
        for (int column = 1; column < 50; ++column) data += "m21 0a10 10 0 1 0 1 0";
        out.rows.push_back(data);
    }
    return out;
}

enum class Data { Rings, FramedRings, Arcs };

struct HandCutCase {
    const char* name;
    Data data;
    // The document with the long path: "@D@" is its data.
    QByteArray longBody;
    // The same with the path cut by hand: what stands between each "{{" and
    // "}}" is repeated for each short piece, "@d@" being its data.
    QByteArray shortBody;
    // Between subpaths of the long data.
    QByteArray separator = {};
    // Text before the root, and the root's name.
    QByteArray prolog = {};
    QByteArray root = "svg";
    // Bytes after the root's end tag, in the long document only.
    QByteArray trailer = {};
};

const QByteArray kIllustratorProlog =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" "
    "[\n"
    "\t<!ENTITY ns_extend \"http://ns.adobe.com/Extensibility/1.0/\">\n"
    "\t<!ENTITY ns_ai \"http://ns.adobe.com/AdobeIllustrator/10.0/\">\n"
    "\t<!ENTITY ns_graphs \"http://ns.adobe.com/Graphs/1.0/\">\n"
    "]>\n";

const QByteArray kIllustratorSwitch =
    "<switch><foreignObject requiredExtensions=\"&ns_ai;\" x=\"0\" y=\"0\" width=\"1\" height=\"1\">"
    "<i:pgfRef xmlns:i=\"&ns_ai;\" xlink:href=\"#adobe_illustrator_pgf\"></i:pgfRef></foreignObject>"
    "<g xmlns:i=\"&ns_ai;\" i:extraneous=\"self\"><rect x=\"100\" y=\"100\" width=\"300\" height=\"300\" "
    "class=\"st1\"/>";

// One path with its data, and the same cut by hand.
const QByteArray kEvenOddPath = "<path fill=\"#1a5fb4\" fill-rule=\"evenodd\" d=\"@D@\"/>";
const QByteArray kEvenOddPathCut = "{{<path fill=\"#1a5fb4\" fill-rule=\"evenodd\" d=\"@d@\"/>}}";
const QByteArray kInnerSvg = "<svg width=\"10\" height=\"10\"/>";
const QByteArray kRedSquare = "<rect width=\"600\" height=\"600\" fill=\"#e01b24\"/>";
const QByteArray kLateMark = "<rect x=\"560\" y=\"560\" width=\"80\" height=\"80\" fill=\"#e01b24\"/>";
// Shown by its own visibility; Qt SVG makes a node of it only when its
// image loads (this one does).
const QByteArray kVisibleImage =
    "<image x=\"100\" y=\"100\" width=\"300\" height=\"300\" visibility=\"visible\" "
    "xlink:href=\"data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGPQO1QHAAKQAW8UFAMYAAAAAElFTkSuQmCC\"/>";

// The long path and the same cut by hand, each between `before` and `after`.
QByteArray aroundPath(const QByteArray& before, const QByteArray& after) {
    return before + kEvenOddPath + after;
}
QByteArray aroundPathCut(const QByteArray& before, const QByteArray& after) {
    return before + kEvenOddPathCut + after;
}

// A rectangle visible by its own in a hidden group, of the size given, before
// the long path and the late mark, which take the group's visibility: they
// are shown when Qt SVG makes a node of the rectangle, and hidden otherwise.
HandCutCase rectInHiddenGroup(const char* name, const QByteArray& width, const QByteArray& height) {
    const QByteArray before =
        "<g visibility=\"hidden\"><rect visibility=\"visible\" x=\"100\" y=\"100\" width=\"" + width +
        "\" height=\"" + height + "\" fill=\"#2ec27e\"/>";
    return {name, Data::FramedRings, aroundPath(before, kLateMark + "</g>"),
            aroundPathCut(before, kLateMark + "</g>")};
}

// Visible by their own, images under one hidden chain: the first deep in
// it, the others in branches that meet it higher up; then a switch whose
// first child takes the outermost group's visibility. Qt SVG shows the
// whole chain once they load (these do), and the switch draws that child.
QByteArray imagesUnderASharedHiddenChain(const QByteArray& path) {
    return "<g visibility=\"hidden\"><g><g><g>" + kVisibleImage + "</g></g><g>" + kVisibleImage +
           kVisibleImage + "</g></g><g>" + kVisibleImage +
           "</g><switch><g><rect x=\"500\" width=\"300\" height=\"300\" fill=\"#2ec27e\"/></g>" + path +
           "</switch>" + kLateMark + "</g>";
}

// An element visible by its own in a hidden group, before the long path and
// the late mark, which take the group's visibility: they are shown when Qt
// SVG makes a node of the element, and hidden otherwise.
HandCutCase shapeInHiddenGroup(const char* name, const QByteArray& shape) {
    const QByteArray before = "<g visibility=\"hidden\">" + shape;
    return {name, Data::FramedRings, aroundPath(before, kLateMark + "</g>"),
            aroundPathCut(before, kLateMark + "</g>")};
}

// The rings filled and stroked, their stroke width written `width`: Qt SVG
// reads the number it starts with (a unit or text after it counts for
// nothing, a number no float holds is 0, and one no pen takes is 1).
HandCutCase strokedRings(const char* name, const QByteArray& width) {
    const QByteArray path = "path fill=\"#1a5fb4\" stroke=\"#e01b24\" stroke-width=\"" + width + "\"";
    return {name, Data::Rings, "<" + path + " d=\"@D@\"/>", "{{<" + path + " d=\"@d@\"/>}}"};
}

const HandCutCase kHandCutCases[] = {
    {"PathDirectlyInSwitch", Data::Rings, "<switch><path fill=\"#1a5fb4\" d=\"@D@\"/></switch>",
     "<switch><g fill=\"#1a5fb4\">{{<path d=\"@d@\"/>}}</g></switch>"},
    {"IllustratorSwitch",
     Data::FramedRings,
     "<style type=\"text/css\">\n\t.st0{fill-rule:evenodd;clip-rule:evenodd;fill:#1A5FB4;}\n"
     "\t.st1{fill:#E01B24;}\n</style>" +
         kIllustratorSwitch + "<path class=\"st0\" d=\"@D@\"/></g></switch>",
     "<style type=\"text/css\">\n\t.st0{fill-rule:evenodd;clip-rule:evenodd;fill:#1A5FB4;}\n"
     "\t.st1{fill:#E01B24;}\n</style>" +
         kIllustratorSwitch + "{{<path class=\"st0\" d=\"@d@\"/>}}</g></switch>",
     {},
     kIllustratorProlog},
    {"StyleSheetMatchesThePathById", Data::Rings,
     "<style>path#p{fill:#1a5fb4}</style><path id=\"p\" d=\"@D@\"/>",
     "<style>path#p{fill:#1a5fb4}</style>{{<path id=\"p\" d=\"@d@\"/>}}"},
    {"SpacesAroundEquals", Data::FramedRings, "<path fill=\"#1a5fb4\" fill-rule=\"evenodd\" d = \"@D@\"/>",
     "{{<path fill=\"#1a5fb4\" fill-rule=\"evenodd\" d=\"@d@\"/>}}"},
    {"NamespacePrefix",
     Data::Rings,
     "<svg:path fill=\"#1a5fb4\" d=\"@D@\"/>",
     "{{<svg:path fill=\"#1a5fb4\" d=\"@d@\"/>}}",
     {},
     {},
     "svg:svg"},
    {"CharacterReferencesBetweenSubpaths", Data::Rings, "<path fill=\"#1a5fb4\" d=\"@D@\"/>",
     "{{<path fill=\"#1a5fb4\" d=\"@d@\"/>}}", "&#10;"},
    {"DenseArcs", Data::Arcs, "<path fill=\"#1a5fb4\" d=\"@D@\"/>", "{{<path fill=\"#1a5fb4\" d=\"@d@\"/>}}"},
    {"DefinedAfterTheLongPathAndUsedBefore", Data::FramedRings,
     "<rect x=\"40\" y=\"40\" width=\"500\" height=\"500\" fill=\"url(#late)\"/>"
     "<use xlink:href=\"#mark\" x=\"600\"/><path fill=\"#1a5fb4\" fill-rule=\"evenodd\" d=\"@D@\"/>"
     "<linearGradient id=\"late\" x2=\"0\" y2=\"1\"><stop offset=\"0\" stop-color=\"#e01b24\"/>"
     "<stop offset=\"1\" stop-color=\"#2ec27e\"/></linearGradient>"
     "<rect id=\"mark\" x=\"100\" y=\"700\" width=\"300\" height=\"300\" fill=\"#e01b24\"/>",
     "<rect x=\"40\" y=\"40\" width=\"500\" height=\"500\" fill=\"url(#late)\"/>"
     "<use xlink:href=\"#mark\" x=\"600\"/>{{<path fill=\"#1a5fb4\" fill-rule=\"evenodd\" d=\"@d@\"/>}}"
     "<linearGradient id=\"late\" x2=\"0\" y2=\"1\"><stop offset=\"0\" stop-color=\"#e01b24\"/>"
     "<stop offset=\"1\" stop-color=\"#2ec27e\"/></linearGradient>"
     "<rect id=\"mark\" x=\"100\" y=\"700\" width=\"300\" height=\"300\" fill=\"#e01b24\"/>"},
    {"ClipPathContentOutsideDefs", Data::FramedRings,
     "<clipPath id=\"c\"><rect x=\"100\" y=\"100\" width=\"500\" height=\"500\" fill=\"#2ec27e\"/></clipPath>"
     "<path fill=\"#1a5fb4\" fill-rule=\"evenodd\" d=\"@D@\"/>",
     "<clipPath id=\"c\"><rect x=\"100\" y=\"100\" width=\"500\" height=\"500\" fill=\"#2ec27e\"/></clipPath>"
     "{{<path fill=\"#1a5fb4\" fill-rule=\"evenodd\" d=\"@d@\"/>}}"},
    {"NonScalingStrokeUnderAScale", Data::Rings,
     "<g transform=\"scale(0.5)\"><path fill=\"#1a5fb4\" stroke=\"#e01b24\" stroke-width=\"3\" "
     "vector-effect=\"non-scaling-stroke\" d=\"@D@\"/></g>",
     "<g transform=\"scale(0.5)\">{{<path fill=\"#1a5fb4\" stroke=\"#e01b24\" stroke-width=\"3\" "
     "vector-effect=\"non-scaling-stroke\" d=\"@d@\"/>}}</g>"},
    // Drawn by a painter without the antialiasing hint too, below.
    {"OneLongGroup", Data::FramedRings, kEvenOddPath, kEvenOddPathCut},
    // Style sheets as Qt SVG applies them to one long group: by class, by
    // ancestor, under the element's own attributes, only after the sheet,
    // and an own fill property replacing all of the rules' fill.
    {"ClassRuleOnOneLongGroup", Data::FramedRings,
     "<style>.shape{fill:#1a5fb4;fill-rule:evenodd}</style><g><path class=\"shape\" d=\"@D@\"/></g>",
     "<style>.shape{fill:#1a5fb4;fill-rule:evenodd}</style><g>{{<path class=\"shape\" d=\"@d@\"/>}}</g>"},
    {"RuleByAncestorOnOneLongGroup", Data::FramedRings,
     "<style>g.layer > path{fill:#1a5fb4} path{fill-rule:evenodd;stroke:#e01b24}</style><g class=\"layer\">"
     "<path stroke=\"none\" d=\"@D@\"/></g>",
     "<style>g.layer > path{fill:#1a5fb4} path{fill-rule:evenodd;stroke:#e01b24}</style><g class=\"layer\">"
     "{{<path stroke=\"none\" d=\"@d@\"/>}}</g>"},
    {"AttributeOverRuleOnOneLongGroup", Data::FramedRings,
     "<style>path{fill:#e01b24}</style><path fill=\"#1a5fb4\" fill-rule=\"evenodd\" d=\"@D@\"/>",
     "<style>path{fill:#e01b24}</style>{{<path fill=\"#1a5fb4\" fill-rule=\"evenodd\" d=\"@d@\"/>}}"},
    {"RuleAfterOneLongGroup", Data::FramedRings,
     "<path fill-rule=\"evenodd\" d=\"@D@\"/><style>path{fill:#e01b24}</style>",
     "{{<path fill-rule=\"evenodd\" d=\"@d@\"/>}}<style>path{fill:#e01b24}</style>"},
    {"OwnFillOpacityReplacesTheRulesFill", Data::FramedRings,
     "<style>path{fill:#e01b24}</style><path fill-opacity=\"0.5\" fill-rule=\"evenodd\" d=\"@D@\"/>",
     "<style>path{fill:#e01b24}</style>{{<path fill-opacity=\"0.5\" fill-rule=\"evenodd\" d=\"@d@\"/>}}"},
    // A stroked long path drawn by the painter as a switch's child: the
    // switch's other children stay undrawn.
    {"StrokedPathInSwitch", Data::Rings,
     "<switch><path fill=\"#1a5fb4\" stroke=\"#e01b24\" stroke-width=\"4\" d=\"@D@\"/>"
     "<rect width=\"600\" height=\"600\" fill=\"#2ec27e\"/></switch>",
     "<switch><g fill=\"#1a5fb4\" stroke=\"#e01b24\" stroke-width=\"4\">{{<path d=\"@d@\"/>}}</g>"
     "<rect width=\"600\" height=\"600\" fill=\"#2ec27e\"/></switch>"},
    // Qt SVG draws a child visible by its own visibility under a hidden
    // group, and once one is, the group and its ancestors are shown for the
    // children after it (the rectangle after the long group).
    {"VisibleUnderAHiddenGroup", Data::FramedRings,
     "<g visibility=\"hidden\"><path fill=\"#1a5fb4\" fill-rule=\"evenodd\" visibility=\"visible\" "
     "d=\"@D@\"/><rect x=\"560\" y=\"560\" width=\"80\" height=\"80\" fill=\"#e01b24\"/></g>",
     "{{<path fill=\"#1a5fb4\" fill-rule=\"evenodd\" visibility=\"visible\" d=\"@d@\"/>}}"
     "<rect x=\"560\" y=\"560\" width=\"80\" height=\"80\" fill=\"#e01b24\"/>"},
    {"VisibleByStyleUnderAHiddenGroup", Data::FramedRings,
     "<g style=\"visibility:hidden\"><g><path style=\"fill:#1a5fb4;fill-rule:evenodd;visibility:visible\" "
     "d=\"@D@\"/></g></g>",
     "{{<path style=\"fill:#1a5fb4;fill-rule:evenodd;visibility:visible\" d=\"@d@\"/>}}"},
    // Not displayed, a group hides all inside it, whatever their visibility.
    {"VisibleUnderAGroupNotDisplayed", Data::FramedRings,
     "<g display=\"none\"><g visibility=\"hidden\"><path fill=\"#1a5fb4\" fill-rule=\"evenodd\" "
     "visibility=\"visible\" d=\"@D@\"/></g></g>",
     "<g display=\"none\"><g visibility=\"hidden\">{{<path fill=\"#1a5fb4\" fill-rule=\"evenodd\" "
     "visibility=\"visible\" d=\"@d@\"/>}}</g></g>"},
    // A switch's child visible by its own is its choice under any visibility.
    {"VisibleInACollapsedSwitch", Data::FramedRings,
     "<switch visibility=\"collapse\"><path fill=\"#1a5fb4\" fill-rule=\"evenodd\" visibility=\"visible\" "
     "d=\"@D@\"/><rect width=\"600\" height=\"600\" fill=\"#2ec27e\"/></switch>",
     "<switch visibility=\"collapse\"><g visibility=\"visible\">{{<path fill=\"#1a5fb4\" "
     "fill-rule=\"evenodd\" visibility=\"visible\" d=\"@d@\"/>}}</g><rect width=\"600\" height=\"600\" "
     "fill=\"#2ec27e\"/></switch>"},
    // Taking its group's visibility, it is shown once a node before it there
    // is: a shape, a text's span; or shown by a style rule.
    {"ShownByAVisibleChildBeforeIt", Data::FramedRings,
     "<g visibility=\"hidden\"><rect x=\"100\" y=\"100\" width=\"300\" height=\"300\" fill=\"#2ec27e\" "
     "visibility=\"visible\"/><path fill=\"#1a5fb4\" fill-rule=\"evenodd\" d=\"@D@\"/>"
     "<rect x=\"560\" y=\"560\" width=\"80\" height=\"80\" fill=\"#e01b24\"/></g>",
     "<g visibility=\"hidden\"><rect x=\"100\" y=\"100\" width=\"300\" height=\"300\" fill=\"#2ec27e\" "
     "visibility=\"visible\"/>{{<path fill=\"#1a5fb4\" fill-rule=\"evenodd\" d=\"@d@\"/>}}"
     "<rect x=\"560\" y=\"560\" width=\"80\" height=\"80\" fill=\"#e01b24\"/></g>"},
    {"ShownByAStyleSheet", Data::FramedRings,
     "<style>.v{visibility:visible}</style><g visibility=\"hidden\"><path fill=\"#1a5fb4\" "
     "fill-rule=\"evenodd\" class=\"v\" d=\"@D@\"/></g>",
     "<style>.v{visibility:visible}</style><g visibility=\"hidden\">{{<path fill=\"#1a5fb4\" "
     "fill-rule=\"evenodd\" class=\"v\" d=\"@d@\"/>}}</g>"},
    {"ShownByATextSpan", Data::FramedRings,
     "<g visibility=\"hidden\"><text><tspan visibility=\"visible\">x</tspan></text><path fill=\"#1a5fb4\" "
     "fill-rule=\"evenodd\" d=\"@D@\"/></g>",
     "<g visibility=\"hidden\"><text><tspan visibility=\"visible\">x</tspan></text>{{<path fill=\"#1a5fb4\" "
     "fill-rule=\"evenodd\" d=\"@d@\"/>}}</g>"},
    // The hidden group is the switch's choice once its child shows it.
    {"SwitchChildShownByItsChild", Data::FramedRings,
     "<switch><g visibility=\"hidden\"><rect x=\"100\" y=\"100\" width=\"300\" height=\"300\" "
     "fill=\"#e01b24\" visibility=\"visible\"/></g><path fill=\"#1a5fb4\" fill-rule=\"evenodd\" "
     "d=\"@D@\"/></switch>",
     "<switch><g visibility=\"hidden\"><rect x=\"100\" y=\"100\" width=\"300\" height=\"300\" "
     "fill=\"#e01b24\" visibility=\"visible\"/></g><g>{{<path fill=\"#1a5fb4\" fill-rule=\"evenodd\" "
     "d=\"@d@\"/>}}</g></switch>"},
    // A switch's child hidden by its style is not the switch's choice.
    {"HiddenByStyleInSwitch", Data::Rings,
     "<switch><path style=\"fill:#1a5fb4;visibility:hidden\" d=\"@D@\"/>"
     "<rect width=\"600\" height=\"600\" fill=\"#2ec27e\"/></switch>",
     "<switch><g style=\"visibility:hidden\">{{<path style=\"fill:#1a5fb4\" d=\"@d@\"/>}}</g>"
     "<rect width=\"600\" height=\"600\" fill=\"#2ec27e\"/></switch>"},
    // Qt SVG makes no node of a link, of a span outside text, nor of an
    // element it does not know: their visibility shows nothing around them
    // (not the long path after them either) and hides nothing inside, and
    // their paint and display count for nothing.
    {"LinkShownAroundTheLongPath", Data::FramedRings,
     aroundPath("<g visibility=\"hidden\"><a visibility=\"visible\">",
                "</a>" + kEvenOddPath + kLateMark + "</g>"),
     aroundPathCut("<g visibility=\"hidden\"><a visibility=\"visible\">",
                   "</a>" + kEvenOddPathCut + kLateMark + "</g>")},
    {"LinkShownBeforeTheLongPath", Data::FramedRings,
     aroundPath("<g visibility=\"hidden\"><a visibility=\"visible\"/>", kLateMark + "</g>"),
     aroundPathCut("<g visibility=\"hidden\"><a visibility=\"visible\"/>", kLateMark + "</g>")},
    {"SpanOutsideTextShownAroundTheLongPath", Data::FramedRings,
     aroundPath("<g visibility=\"hidden\"><tspan visibility=\"visible\">",
                "</tspan>" + kEvenOddPath + kLateMark + "</g>"),
     aroundPathCut("<g visibility=\"hidden\"><tspan visibility=\"visible\">",
                   "</tspan>" + kEvenOddPathCut + kLateMark + "</g>")},
    {"SpanOutsideTextShownBeforeTheLongPath", Data::FramedRings,
     aroundPath("<g visibility=\"hidden\"><tspan visibility=\"visible\">x</tspan>", kLateMark + "</g>"),
     aroundPathCut("<g visibility=\"hidden\"><tspan visibility=\"visible\">x</tspan>", kLateMark + "</g>")},
    {"UnknownElementShownAroundTheLongPath", Data::FramedRings,
     aroundPath("<g visibility=\"hidden\"><layer visibility=\"visible\">",
                "</layer>" + kEvenOddPath + kLateMark + "</g>"),
     aroundPathCut("<g visibility=\"hidden\"><layer visibility=\"visible\">",
                   "</layer>" + kEvenOddPathCut + kLateMark + "</g>")},
    {"UnknownElementShownBeforeTheLongPath", Data::FramedRings,
     aroundPath("<g visibility=\"hidden\"><layer visibility=\"visible\"/>", kLateMark + "</g>"),
     aroundPathCut("<g visibility=\"hidden\"><layer visibility=\"visible\"/>", kLateMark + "</g>")},
    {"LinkNeitherHidesNorPaints", Data::FramedRings,
     "<a visibility=\"hidden\" display=\"none\" fill=\"#e01b24\" opacity=\"0.3\" transform=\"scale(0.5)\">"
     "<path fill-rule=\"evenodd\" d=\"@D@\"/></a>",
     "<a visibility=\"hidden\" display=\"none\" fill=\"#e01b24\" opacity=\"0.3\" transform=\"scale(0.5)\">"
     "{{<path fill-rule=\"evenodd\" d=\"@d@\"/>}}</a>"},
    {"SpanOutsideTextNeitherHidesNorPaints", Data::FramedRings,
     "<tspan visibility=\"hidden\" display=\"none\" fill=\"#e01b24\" transform=\"scale(0.5)\">"
     "<path fill-rule=\"evenodd\" d=\"@D@\"/></tspan>",
     "<tspan visibility=\"hidden\" display=\"none\" fill=\"#e01b24\" transform=\"scale(0.5)\">"
     "{{<path fill-rule=\"evenodd\" d=\"@d@\"/>}}</tspan>"},
    // A text's span shows the text's group through a link around it.
    {"ShownByASpanInALinkInText", Data::FramedRings,
     aroundPath("<g visibility=\"hidden\"><text><a><tspan visibility=\"visible\">x</tspan></a></text>",
                kLateMark + "</g>"),
     aroundPathCut("<g visibility=\"hidden\"><text><a><tspan visibility=\"visible\">x</tspan></a></text>",
                   kLateMark + "</g>")},
    // Sized in percent or millimetres, a rectangle is a node that shows its
    // group for the long path after it.
    {"RectInPercentAndMillimetresShowsItsGroup", Data::FramedRings,
     aroundPath("<g visibility=\"hidden\"><rect visibility=\"visible\" x=\"100\" y=\"100\" width=\"25%\" "
                "height=\"80mm\" fill=\"#2ec27e\"/>",
                kLateMark + "</g>"),
     aroundPathCut("<g visibility=\"hidden\"><rect visibility=\"visible\" x=\"100\" y=\"100\" "
                   "width=\"25%\" height=\"80mm\" fill=\"#2ec27e\"/>",
                   kLateMark + "</g>")},
    // Qt SVG reads a rectangle's size as white space, a number, its unit
    // right after it, and white space: with anything else, or not above 0,
    // the rectangle makes no node and shows nothing around it.
    rectInHiddenGroup("RectOfMillimetresAfterASpaceShowsNothing", "80 mm", "300"),
    rectInHiddenGroup("RectOfPercentAfterASpaceShowsNothing", "25 %", "300"),
    rectInHiddenGroup("RectOfPointsAfterASpaceShowsNothing", "200 pt", "300"),
    rectInHiddenGroup("RectOfPixelsAfterASpaceShowsNothing", "300 px", "300"),
    rectInHiddenGroup("RectOfMillimetresAfterATabShowsNothing", "80&#9;mm", "300"),
    rectInHiddenGroup("RectHighInMillimetresAfterASpaceShowsNothing", "300", "80 mm"),
    rectInHiddenGroup("RectOfNoSizeShowsNothing", "0mm", "300"),
    rectInHiddenGroup("RectSizedInMillimetresShowsItsGroup", "80mm", "300"),
    rectInHiddenGroup("RectSizedWithASpaceAfterShowsItsGroup", "300 ", "300"),
    rectInHiddenGroup("RectSizedWithSpacesAroundShowsItsGroup", " 80mm ", "&#10;300&#9;"),
    // Without a node, such a rectangle is no switch's choice either.
    {"RectWithoutANodeInSwitch", Data::FramedRings,
     "<switch><rect width=\"80 mm\" height=\"300\" fill=\"#2ec27e\"/>" + kEvenOddPath + "</switch>",
     "<switch><rect width=\"80 mm\" height=\"300\" fill=\"#2ec27e\"/><g>" + kEvenOddPathCut +
         "</g></switch>"},
    // An image that loads shows every hidden group around it, whichever
    // images showed some of them before.
    {"ImagesUnderASharedHiddenChainShowIt", Data::FramedRings,
     imagesUnderASharedHiddenChain("<path fill=\"#1a5fb4\" fill-rule=\"evenodd\" visibility=\"visible\" "
                                   "d=\"@D@\"/>"),
     imagesUnderASharedHiddenChain("<g visibility=\"visible\">{{<path fill=\"#1a5fb4\" fill-rule=\"evenodd\" "
                                   "visibility=\"visible\" d=\"@d@\"/>}}</g>")},
    // A node Qt SVG may or may not make (an image that may not load), or a
    // rectangle of a size it does not read, shown in a hidden group, leaves
    // a long path outside that group drawn whole.
    {"VisibleImageInAnotherHiddenGroup", Data::FramedRings,
     aroundPath("<g visibility=\"hidden\">" + kVisibleImage + "</g>", kLateMark),
     aroundPathCut("<g visibility=\"hidden\">" + kVisibleImage + "</g>", kLateMark)},
    {"VisibleRectOfAnOddSizeInAnotherHiddenGroup", Data::FramedRings,
     aroundPath("<g visibility=\"hidden\"><rect visibility=\"visible\" width=\"2em\" height=\"300\" "
                "fill=\"#2ec27e\"/></g>",
                kLateMark),
     aroundPathCut("<g visibility=\"hidden\"><rect visibility=\"visible\" width=\"2em\" height=\"300\" "
                   "fill=\"#2ec27e\"/></g>",
                   kLateMark)},
    // Where it may show a switch's child, the switch may draw that child
    // and not the long path.
    {"ImageMayShowTheSwitchsFirstChild", Data::FramedRings,
     "<g visibility=\"hidden\">" + kVisibleImage +
         "<switch><g><rect x=\"500\" width=\"300\" height=\"300\" fill=\"#2ec27e\"/></g><path "
         "fill=\"#1a5fb4\" fill-rule=\"evenodd\" visibility=\"visible\" d=\"@D@\"/></switch></g>",
     "<g visibility=\"hidden\">" + kVisibleImage +
         "<switch><g><rect x=\"500\" width=\"300\" height=\"300\" fill=\"#2ec27e\"/></g><g "
         "visibility=\"visible\">{{<path fill=\"#1a5fb4\" fill-rule=\"evenodd\" visibility=\"visible\" "
         "d=\"@d@\"/>}}</g></switch></g>"},
    // Qt SVG reads no further than the first </svg>: what follows the root
    // is left unread, and so is what follows an inner svg.
    {.name = "NulAfterTheRoot",
     .data = Data::FramedRings,
     .longBody = kEvenOddPath,
     .shortBody = kEvenOddPathCut,
     .trailer = QByteArray("\0\n", 2)},
    {.name = "NewlinesAndCtrlZAfterTheRoot",
     .data = Data::Rings,
     .longBody = kEvenOddPath,
     .shortBody = kEvenOddPathCut,
     .trailer = "\r\n\n\x1a"},
    {.name = "SecondRootAfterTheRoot",
     .data = Data::FramedRings,
     .longBody = kEvenOddPath,
     .shortBody = kEvenOddPathCut,
     .trailer = "\n<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"600\" height=\"600\" "
                "fill=\"#e01b24\"/></svg>\n"},
    {.name = "GarbageAfterTheRoot",
     .data = Data::Rings,
     .longBody = kEvenOddPath,
     .shortBody = kEvenOddPathCut,
     .trailer = "garbage<<"},
    // Qt SVG reads a stroke width's number alone: the road draws that, or
    // nothing where Qt SVG draws nothing, and never a stroke Qt SVG would
    // not draw.
    strokedRings("StrokeWidthBeyondAFloatDrawsNoStroke", "1e39"),
    strokedRings("StrokeWidthNoPenTakesDrawsOnePixel", "3e38"),
    strokedRings("StrokeWidthOf256DigitsDrawsNoStroke", "1" + QByteArray(255, '0')),
    strokedRings("StrokeWidthInMillimetresIsItsNumber", "2mm"),
    strokedRings("StrokeWidthInInchesIsItsNumber", "10in"),
    strokedRings("StrokeWidthWithASpaceBeforeItsUnit", " 6 mm"),
    strokedRings("StrokeWidthInPercentIsItsNumber", "7%"),
    strokedRings("NegativeStrokeWidthDrawsOnePixel", "-4"),
    strokedRings("StrokeWidthOfTextDrawsNoStroke", "abc"),
    {"StrokeWidthInAStyleInInches", Data::Rings,
     "<path fill=\"#1a5fb4\" stroke=\"#e01b24\" stroke-width=\"2\" style=\"stroke-width:10in\" d=\"@D@\"/>",
     "{{<path fill=\"#1a5fb4\" stroke=\"#e01b24\" stroke-width=\"2\" style=\"stroke-width:10in\" "
     "d=\"@d@\"/>}}"},
    {"StrokeWidthOfAStyleSheetInMillimetres", Data::Rings,
     "<style>path{stroke:#e01b24;stroke-width:2mm}</style><path fill=\"#1a5fb4\" d=\"@D@\"/>",
     "<style>path{stroke:#e01b24;stroke-width:2mm}</style>{{<path fill=\"#1a5fb4\" d=\"@d@\"/>}}"},
    {"StrokeWidthBeyondAFloatFromTheGroup", Data::Rings,
     "<g stroke-width=\"1e39\"><path fill=\"#1a5fb4\" stroke=\"#e01b24\" d=\"@D@\"/></g>",
     "<g stroke-width=\"1e39\">{{<path fill=\"#1a5fb4\" stroke=\"#e01b24\" d=\"@d@\"/>}}</g>"},
    // Qt SVG makes no node of a circle of a negative radius, which so shows
    // nothing around it; it makes one of any ellipse.
    shapeInHiddenGroup("CircleOfANegativeRadiusShowsNothing",
                       "<circle visibility=\"visible\" cx=\"300\" cy=\"300\" r=\"-100\" fill=\"#2ec27e\"/>"),
    shapeInHiddenGroup(
        "CircleOfANegativeRadiusInMillimetresShowsNothing",
        "<circle visibility=\"visible\" cx=\"300\" cy=\"300\" r=\"-10 mm\" fill=\"#2ec27e\"/>"),
    shapeInHiddenGroup("CircleOfNoRadiusShowsItsGroup",
                       "<circle visibility=\"visible\" cx=\"300\" cy=\"300\" r=\"0\" fill=\"#2ec27e\"/>"),
    shapeInHiddenGroup("CircleOfASpaceThenANegativeRadiusShowsItsGroup",
                       "<circle visibility=\"visible\" cx=\"300\" cy=\"300\" r=\" -100\" fill=\"#2ec27e\"/>"),
    shapeInHiddenGroup("EllipseOfNegativeRadiiShowsItsGroup",
                       "<ellipse visibility=\"visible\" cx=\"300\" cy=\"300\" rx=\"-100\" ry=\"-50\" "
                       "fill=\"#2ec27e\"/>"),
    shapeInHiddenGroup("EllipseOfNoRadiiShowsItsGroup",
                       "<ellipse visibility=\"visible\" cx=\"300\" cy=\"300\" rx=\"0\" ry=\"0mm\" "
                       "fill=\"#2ec27e\"/>"),
    shapeInHiddenGroup("RectOfANegativeWidthShowsNothing",
                       "<rect visibility=\"visible\" width=\"-300\" height=\"300\" fill=\"#2ec27e\"/>"),
    shapeInHiddenGroup("RectOfNoHeightShowsNothing",
                       "<rect visibility=\"visible\" width=\"300\" height=\"0\" fill=\"#2ec27e\"/>"),
    // Without a node, such a circle is no switch's choice either.
    {"CircleWithoutANodeInSwitch", Data::FramedRings,
     "<switch><circle r=\"-5\" fill=\"#2ec27e\"/>" + kEvenOddPath + "</switch>",
     "<switch><circle r=\"-5\" fill=\"#2ec27e\"/><g>" + kEvenOddPathCut + "</g></switch>"},
    {"InnerSvgEndsTheReading", Data::FramedRings, kInnerSvg + kEvenOddPath, kInnerSvg + kEvenOddPathCut},
    {"InnerSvgAfterTheLongGroup", Data::FramedRings, "<g>" + kEvenOddPath + kInnerSvg + kRedSquare + "</g>",
     "<g>" + kEvenOddPathCut + kInnerSvg + kRedSquare + "</g>"},
};

void PrintTo(const HandCutCase& c, std::ostream* out) {
    *out << c.name;
}

QByteArray handCutDocument(const HandCutCase& c, bool longPath) {
    const RowPath path = c.data == Data::Arcs ? arcRows() : ringRows(c.data == Data::FramedRings);
    QByteArray body;
    if (longPath) {
        body = c.longBody;
        body.replace("@D@", path.data(c.separator));
    } else {
        qsizetype at = 0;
        for (qsizetype open; (open = c.shortBody.indexOf("{{", at)) >= 0;) {
            const qsizetype close = c.shortBody.indexOf("}}", open);
            const QByteArray each = c.shortBody.mid(open + 2, close - open - 2);
            body += c.shortBody.mid(at, open - at);
            for (const QByteArray& piece : path.pieces(c.data == Data::Arcs ? 13 : 3)) {
                QByteArray one = each;
                body += one.replace("@d@", piece);
            }
            at = close + 2;
        }
        body += c.shortBody.mid(at);
    }
    const QByteArray prefix = c.root == "svg" ? QByteArray() : "svg:";
    return c.prolog + "<" + c.root + " xmlns" + (prefix.isEmpty() ? "" : ":svg") +
           "=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"1200\" "
           "height=\"1200\" viewBox=\"0 0 1200 1200\"><" +
           prefix + "rect width=\"1200\" height=\"1200\" fill=\"#ffe0a0\"/>" + body + "</" + c.root + ">" +
           (longPath ? c.trailer : QByteArray());
}

// The Quick Look picture of the file, `size` pixels.
QImage quickLookPicture(const QByteArray& svg, QSize size) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("look.svg"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(svg);
    file.close();
    const std::shared_ptr<SVGDrawing> look = QuickLookDocument::prepare(path);
    if (!look) return {};
    return QuickLookDocument::draw(*look, size);
}

// Drawn on a painter that has no hints at all.
QImage plainPicture(const QByteArray& svg, bool road) {
    QImage image(600, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (road)
        SVGDrawing(svg).render(&painter);
    else
        QSvgRenderer(svg).render(&painter);
    return image;
}

class HandCutPath : public testing::TestWithParam<HandCutCase> {
protected:
    void SetUp() override { plumet::test::ensureGuiApplication(); }
};

// The document with the long path draws as the same document with the path
// cut by hand into short paths, which Qt SVG reads whole: through the
// preview's tile, the thumbnail, Quick Look and a painter without hints.
TEST_P(HandCutPath, DrawsAsTheDocumentCutByHand) {
    const HandCutCase& c = GetParam();
    const QByteArray longSVG = handCutDocument(c, true);
    const QByteArray shortSVG = handCutDocument(c, false);
    // The short pieces are whole for Qt SVG, the long path is not.
    const RowPath path = c.data == Data::Arcs ? arcRows() : ringRows(c.data == Data::FramedRings);
    for (const QByteArray& piece : path.pieces(c.data == Data::Arcs ? 13 : 3)) {
        qsizetype elements = 0;
        for (const auto& subpath : SVGForQt::readPathData(piece)) elements += SVGForQt::elementCount(subpath);
        ASSERT_LT(elements, 32767);
    }
    if (c.data == Data::Arcs) {
        ASSERT_LT(path.data().size(), 64000);
    }

    const QSizeF document(kSide, kSide);
    const auto longTile =
        VectorRasterizer::renderTile({QRectF(QPointF(0, 0), document), 0.5}, longSVG, document);
    const auto shortTile =
        VectorRasterizer::renderTile({QRectF(QPointF(0, 0), document), 0.5}, shortSVG, document);
    ASSERT_TRUE(longTile && shortTile);
    EXPECT_LT(offShare(shortTile->image, longTile->image), 0.002) << "preview tile";

    const auto longThumbnail = SVGThumbnailGenerator::thumbnail(longSVG, 300);
    const auto shortThumbnail = SVGThumbnailGenerator::thumbnail(shortSVG, 300);
    ASSERT_TRUE(longThumbnail && shortThumbnail);
    EXPECT_LT(offShare(*shortThumbnail, *longThumbnail), 0.004) << "thumbnail";

    EXPECT_LT(
        offShare(quickLookPicture(shortSVG, QSize(600, 600)), quickLookPicture(longSVG, QSize(600, 600))),
        0.002)
        << "Quick Look";

    EXPECT_LT(offShare(plainPicture(shortSVG, false), plainPicture(longSVG, true)), 0.002)
        << "painter without hints";
}

INSTANTIATE_TEST_SUITE_P(Documents, HandCutPath, testing::ValuesIn(kHandCutCases),
                         [](const testing::TestParamInfo<HandCutCase>& info) {
                             return std::string(info.param.name);
                         });

// Whether a rectangle visible by its own shows its hidden group, for sizes
// written every way (as Qt SVG 6.4 draws them): the road draws the long path
// in that group itself exactly where Qt SVG shows the group (a red square
// in it, in place of the path, tells).
TEST(SVGForQt, RectShowsItsHiddenGroupWhereQtSVGDoes) {
    plumet::test::ensureGuiApplication();
    const QByteArray longData = "M0 0H1200V1200H0Z" + arcRows().data();
    // Numbers of at most 255 characters (a sign's included) read as floats
    // above 0, a unit Qt SVG knows right after them, white space around.
    const QByteArray digits255 = QByteArray(252, '0') + "300";
    const QByteArray shownBy[] = {
        // Numbers.
        "300", "+300", "3e2", "3E2", "3e+2", "3000e-1", ".5", "5.", "+.5e1mm", "00300", "0.000001", "1e-37",
        "1e-37in", "3.4e38", "3.4e38in", digits255, "+" + digits255,
        // Units.
        "300px", "200pt", "20pc", "80mm", "8cm", "3in", "25%",
        // White space around.
        " 300", "300 ", " 300 ", "&#9;300", "300&#9;", "&#10;300&#13;", " 80mm ", "&#9;80mm&#10;", "80mm ",
        "80mm&#xA0;", "300&#x2003;"};
    const QByteArray hiddenBy[] = {
        // Numbers: none, none above 0, none a float holds, or more after one.
        "-300", "0", "-0", "", "1e-38", "1e-38in", "1e39", "1e", "1e+", "e1", ".", "+", "0x10", "1..2", "1,5",
        "3e2.5", "0" + digits255,
        // Units.
        "0%", "-5%", "2em", "2ex", "300PX", "300Px", "300m", "300q", "300pxpx", "300%%",
        // White space inside.
        "80 mm", "25 %", "200 pt", "300 px", "20 pc", "8 cm", "3 in", "2 em", "80&#9;mm", "80&#10;mm",
        "80&#13;mm", "80\tmm", "80&#xA0;mm", " 80 mm ", "8 0mm", "80m m", "+ 300", "3 e2", "3e 2",
        "300&#xFEFF;"};
    struct Case {
        QByteArray width;
        bool shown;
        QByteArray height = "300";
        QByteArray more = {};
    };
    std::vector<Case> cases = {
        // The height read the same way.
        {"300", false, "80 mm"},
        {"300", true, " 80mm "},
        {"300", false, "0"},
        {"300", false, ""},
        // Position and radii count for nothing.
        {"300", true, "300", "x=\"80 mm\" y=\"abc\""},
        {"300", true, "300", "x=\"1e39\" y=\"-1e39\""},
        {"300", true, "300", "rx=\"80 mm\" ry=\"-5\""},
        {"300", true, "300", "rx=\"1e39\" ry=\"abc\""},
        {"80 mm", false, "300", "x=\"10\" rx=\"5\""},
    };
    for (const QByteArray& width : shownBy) cases.push_back({width, true});
    for (const QByteArray& width : hiddenBy) cases.push_back({width, false});
    for (const Case& c : cases) {
        const QByteArray rect = "<rect visibility=\"visible\" fill=\"none\" width=\"" + c.width +
                                "\" height=\"" + c.height + "\" " + c.more + "/>";
        auto document = [&](const QByteArray& then) {
            return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"1200\"><g "
                   "visibility=\"hidden\">" +
                   rect + then + "</g></svg>";
        };
        const QByteArray size = c.width + " by " + c.height + " " + c.more;
        QImage qt(40, 40, QImage::Format_ARGB32_Premultiplied);
        qt.fill(Qt::white);
        {
            QPainter painter(&qt);
            QSvgRenderer(document("<rect width=\"1200\" height=\"1200\" fill=\"#e01b24\"/>"))
                .render(&painter);
        }
        EXPECT_EQ(qt.pixelColor(20, 20) == kRed, c.shown) << "Qt SVG: " << size.constData();
        const SVGForQt::Prepared prepared =
            SVGForQt::prepare(document("<path fill=\"#e01b24\" d=\"" + longData + "\"/>"));
        ASSERT_TRUE(prepared.changed) << size.constData();
        EXPECT_EQ(prepared.groups.size() == 1, c.shown) << "the road: " << size.constData();
    }
}

// Circles and ellipses visible by their own in a hidden group, their radii
// written every way: the road draws the long path in that group itself
// exactly where Qt SVG 6.4 shows the group, which is where it makes a node
// of the shape (a circle of a negative radius, read from its very start, it
// makes none; an ellipse it always makes).
TEST(SVGForQt, CirclesAndEllipsesShowTheirHiddenGroupWhereQtSVGDoes) {
    plumet::test::ensureGuiApplication();
    const QByteArray longData = "M0 0H1200V1200H0Z" + arcRows().data();
    const struct {
        QByteArray attributes;
        bool shown;
    } circles[] = {// Not negative: a node.
                   {"r=\"5\"", true},
                   {"r=\"0\"", true},
                   {"r=\"-0\"", true},
                   {"", true},
                   {"r=\"\"", true},
                   {"r=\"abc\"", true},
                   {"r=\"5mm\"", true},
                   {"r=\"1e39\"", true},
                   {"r=\"-1e39\"", true},
                   {"r=\"-3.5e38\"", true},
                   {"r=\"-1e-38\"", true},
                   {"r=\"-5e\"", true},
                   {"r=\"- 5\"", true},
                   {"r=\"--5\"", true},
                   {"r=\"+-5\"", true},
                   {"r=\" -5\"", true},
                   {"r=\"&#9;-5\"", true},
                   {"r=\"&#xA0;-5\"", true},
                   {"r=\"-" + QByteArray(254, '0') + "5\"", true},
                   // Negative: none, whatever follows the number.
                   {"r=\"-5\"", false},
                   {"r=\"-5mm\"", false},
                   {"r=\"-5 mm\"", false},
                   {"r=\"-.5\"", false},
                   {"r=\"-5e1\"", false},
                   {"r=\"-1e-37\"", false},
                   {"r=\"-3e38\"", false},
                   {"r=\"-5%\"", false},
                   {"r=\"-5,3\"", false},
                   {"r=\"-5abc\"", false},
                   {"r=\"-" + QByteArray(253, '0') + "5\"", false},
                   {"r=\"-5\" cx=\"abc\" cy=\"1e39\"", false}};
    const QByteArray ellipses[] = {"rx=\"5\" ry=\"5\"",  "rx=\"-5\" ry=\"5\"",
                                   "rx=\"5\" ry=\"-5\"", "rx=\"-5\" ry=\"-5mm\"",
                                   "rx=\"0\" ry=\"0\"",  "",
                                   "rx=\"abc\"",         "rx=\"-1e39\" ry=\"-5 mm\""};
    std::vector<std::pair<QByteArray, bool>> shapes;
    for (const auto& c : circles) shapes.push_back({"<circle " + c.attributes + " ", c.shown});
    for (const QByteArray& e : ellipses) shapes.push_back({"<ellipse " + e + " ", true});
    for (const auto& entry : shapes) {
        const QByteArray& shape = entry.first;
        const bool shown = entry.second;
        auto document = [&](const QByteArray& then) {
            return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"1200\"><g "
                   "visibility=\"hidden\">" +
                   shape + "visibility=\"visible\" fill=\"none\"/>" + then + "</g></svg>";
        };
        QImage qt(40, 40, QImage::Format_ARGB32_Premultiplied);
        qt.fill(Qt::white);
        {
            QPainter painter(&qt);
            QSvgRenderer(document("<rect width=\"1200\" height=\"1200\" fill=\"#e01b24\"/>"))
                .render(&painter);
        }
        EXPECT_EQ(qt.pixelColor(20, 20) == kRed, shown) << "Qt SVG: " << shape.constData();
        const SVGForQt::Prepared prepared =
            SVGForQt::prepare(document("<path fill=\"#e01b24\" d=\"" + longData + "\"/>"));
        ASSERT_TRUE(prepared.changed) << shape.constData();
        EXPECT_EQ(prepared.groups.size() == 1, shown) << "the road: " << shape.constData();
    }
}

// Stroke widths written every way, from wherever they come (the path's
// attribute or style, a style sheet, a group around it): the road draws a
// long path's stroke as Qt SVG 6.4 draws the same path short. Qt SVG reads
// the number a width starts with and nothing after it, a number no float
// holds as 0 and one no pen takes as 1; "inherit" and a value left empty set
// nothing, while a style's own stroke property puts the sheets' aside.
TEST(SVGForQt, StrokeWidthsDrawAsQtSVGDrawsThem) {
    plumet::test::ensureGuiApplication();
    const QByteArray zigzag = "M20 80L60 20L100 80L140 20L180 80";
    // Out of sight for any pen, enough to make the path long.
    QByteArray far = "M1000000 1000000h1v1h-1z";
    for (int i = 0; i < 7000; ++i) far += "m3 0h1v1h-1z";
    const QByteArray digits255 = "3" + QByteArray(254, '0');
    const QByteArray widths[] = {// Numbers, and what follows them.
                                 "4", "+4", ".5e1", "5.", "2e1", "0.3", "4px", "2mm", "10in", "7%", "2 mm",
                                 "4abc", "4,5", "4e", "0x10",
                                 // White space.
                                 " 4", "4 ", "&#9;4", "&#10;4", "&#xA0;4", " ", " inherit ", "INHERIT",
                                 // Zero, negative, too small, too large, no number.
                                 "0", "-0", "-4", "-0.5", "1e-37", "1e-38", "1e20", "3e38", "3.5e38", "1e39",
                                 "-3e38", "32767.99", "32768", "20000", "abc", "none", digits255,
                                 "0" + digits255, "1" + digits255};
    struct Case {
        QByteArray sheet, group, path;
    };
    std::vector<Case> cases = {
        // Nothing set, or set to nothing: the group's (or 1).
        {{}, "stroke-width=\"7\"", "stroke=\"#000\""},
        {{}, "stroke-width=\"7\"", "stroke=\"#000\" stroke-width=\"inherit\""},
        {{}, "stroke-width=\"7\"", "stroke=\"#000\" stroke-width=\"\""},
        {{}, "stroke-width=\"7\"", "stroke=\"#000\" stroke-width=\"4\" style=\"stroke-width:inherit\""},
        {{}, {}, "stroke=\"#000\" stroke-width=\"4\" style=\"stroke-width:inherit\""},
        {{}, {}, "stroke=\"#000\" stroke-width=\"4\" style=\"stroke-width:\""},
        {{}, {}, "stroke=\"#000\" stroke-width=\"4\" style=\"stroke-width:3;stroke-width:9\""},
        // A style's value beginning with a letter of Latin-1's upper half ends
        // what Qt SVG reads of the style; the white space after its value stays.
        {{}, {}, "stroke=\"#000\" stroke-width=\"4\" style=\"stroke-width:9;stroke-width:&#xA0;2\""},
        {{}, {}, "stroke=\"#000\" stroke-width=\"4\" style=\"stroke-width:&#xA0;2;stroke-width:9\""},
        {{}, {}, "stroke=\"#000\" stroke-width=\"4\" style=\"stroke-width:&#xE9;;stroke-width:9\""},
        {{}, "stroke-width=\"7\"", "stroke=\"#000\" stroke-width=\"4\" style=\"stroke-width:inherit&#xA0;\""},
        {{}, "stroke-width=\"7\"", "stroke=\"#000\" style=\"stroke-width:&#9;inherit\""},
        {{}, "stroke-width=\"7\"", "stroke=\"#000\" style=\"stroke-width:inherit&#9;;fill:none\""},
        {{}, "stroke-width=\"7\"", "stroke=\"#000\" style=\"stroke-width:&#x2003;inherit\""},
        // A group's width no pen takes is 1 for all inside.
        {{}, "stroke-width=\"-3\"", "stroke=\"#000\""},
        {{}, "stroke-width=\"5\"><g stroke-width=\"1e20\"", "stroke=\"#000\""},
        {{}, "stroke-width=\"5\"><g stroke-width=\"inherit\"", "stroke=\"#000\""},
        // The path's own stroke properties put the sheets' aside, others do not.
        {"path{stroke-width:9;stroke:#000}", {}, "style=\"stroke-width:3\""},
        {"path{stroke-width:9;stroke:#000}", {}, "stroke-linecap=\"round\""},
        {"path{stroke-width:9;stroke:#000}", {}, "fill-opacity=\"0.5\""},
        {"path{stroke-width:9;stroke:#000}", {}, "stroke-width=\"\""},
        {"path{stroke-width:9;stroke:#000}", {}, "stroke-width=\" \""},
        {"path{stroke:#000}", {}, "stroke-width=\"7\""},
        {"path{stroke-width:7}", "stroke=\"#000\"", {}},
        {"g{stroke-width:7}", "stroke=\"#000\"", {}},
        {"g{stroke-width:7}", {}, "stroke=\"#000\""},
        {"#p{stroke-width:9;stroke:#000} path{stroke-width:3}", {}, "id=\"p\""},
        {"path{stroke:#000;stroke-width:inherit}", "stroke-width=\"5\"", {}},
        {"path{stroke:#000;stroke-width:}", "stroke-width=\"5\"", {}},
        // A width that does not scale, under a scale.
        {{},
         "transform=\"scale(0.5)\"",
         "stroke=\"#000\" stroke-width=\"4\" vector-effect=\"non-scaling-stroke\""},
        {{},
         "transform=\"scale(0.5)\"",
         "stroke=\"#000\" stroke-width=\"1e20\" vector-effect=\"non-scaling-stroke\""},
    };
    for (const QByteArray& w : widths) {
        cases.push_back({{}, {}, "stroke=\"#000\" stroke-width=\"" + w + "\""});
        cases.push_back({{}, {}, "stroke=\"#000\" stroke-width=\"1\" style=\"stroke-width:" + w + "\""});
        cases.push_back({"path{stroke:#000;stroke-width:" + w + "}", {}, {}});
        cases.push_back({{}, "stroke-width=\"" + w + "\"", "stroke=\"#000\""});
    }
    for (const Case& c : cases) {
        auto document = [&](const QByteArray& data) {
            QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">";
            if (!c.sheet.isEmpty()) svg += "<style>" + c.sheet + "</style>";
            svg += "<g " + c.group + "><path fill=\"none\" " + c.path + " d=\"" + data + "\"/></g></svg>";
            return svg;
        };
        QImage qt(200, 100, QImage::Format_ARGB32_Premultiplied), road = qt;
        qt.fill(Qt::white);
        road.fill(Qt::white);
        {
            QPainter painter(&qt);
            QSvgRenderer(document(zigzag)).render(&painter);
        }
        {
            QPainter painter(&road);
            SVGDrawing(document(zigzag + far)).render(&painter);
        }
        const QByteArray what = c.sheet + " | " + c.group + " | " + c.path;
        EXPECT_LT(offShare(qt, road, 8), 0.0005) << what.constData();
    }
}

// ---- reading, cutting and drawing --------------------------------------------

struct ReadCase {
    const char* name;
    const char* data;
};

const ReadCase kReadCases[] = {
    {"NonFiniteArc", "M0 0 l1e308 0 l1e308 0 a1 1 0 0 1 1 1"},
    {"NumbersAFloatCannotHold", "M10 10 L1e39 10 L10 20 L1e-50 30"},
    {"NumbersAfterAClose", "M10 10 L20 20 z 50 50 L 30 10"},
    {"ACommandWithoutNumbers", "M10 10 L50 10 X L10 90"},
    {"ANumberFirst", "10 10 L50 50"},
    {"AZeroRadius", "M10 10 A0 0 0 0 1 50 50 L10 10"},
    {"ATinyRadius", "M10 10 A1e-7 1e-7 0 0 1 50 50"},
    {"PackedFlags", "M10 10 a5 5 0 1150 10"},
    {"LongNumbers", "M10 10 L1234567890 10 L99.9999999 12 L.5.5"},
    {"SmoothCurvesAndRepeats", "m10 10 20 0 c0 10 10 10 10 0 s10-10 10 0 q5 5 10 0 t10 0 t10 0"},
    {"LargeArcs", "M50 50 a30 20 30 1 0 1 0 a30 20 -30 1 1 40 40"},
    {"UnicodeSpace", "M10 10\u00a0L40 40"},
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class PathDataReading : public testing::TestWithParam<ReadCase> {
protected:
    void SetUp() override { plumet::test::ensureGuiApplication(); }
};

// The road's reader makes of path data what Qt SVG makes of it.
TEST_P(PathDataReading, GivesWhatQtSVGReads) {
    const QByteArray data = GetParam().data;
    QRectF bounds;
    for (const auto& subpath : SVGForQt::readPathData(data)) bounds |= subpath.path.boundingRect();
    const QSvgRenderer qt(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><path id=\"p\" d=\"" + data +
        "\"/></svg>");
    const QRectF expected = qt.boundsOnElement(QStringLiteral("p"));
    EXPECT_NEAR(bounds.left(), expected.left(), 1e-6);
    EXPECT_NEAR(bounds.top(), expected.top(), 1e-6);
    EXPECT_NEAR(bounds.width(), expected.width(), 1e-6);
    EXPECT_NEAR(bounds.height(), expected.height(), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Data, PathDataReading, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                             return std::string(info.param.name);
                         });

// Three long groups drawn by the painter, a definition after each: every
// document holds its own part of the file and every definition, hidden
// where it would draw.
TEST(SVGForQt, EveryDocumentHoldsItsOwnPartAndEveryDefinition) {
    const Shape grid = shape(14, true, true);
    QByteArray svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"1200\" height=\"1200\">";
    for (int k = 0; k < 3; ++k) {
        const QByteArray n = QByteArray::number(k);
        svg += "<rect id=\"before" + n + "\" fill=\"url(#g" + n + ")\" width=\"10\" height=\"10\"/>";
        svg += "<path fill=\"#1a5fb4\" fill-rule=\"evenodd\" d=\"" + grid.data + "\"/>";
        svg += "<linearGradient id=\"g" + n + "\"><stop offset=\"0\" stop-color=\"red\"/></linearGradient>";
        svg += "<rect id=\"used" + n + "\" width=\"5\" height=\"5\"/><use xlink:href=\"#used" + n + "\"/>";
    }
    svg += "</svg>";
    const SVGForQt::Prepared prepared = SVGForQt::prepare(svg);
    ASSERT_EQ(prepared.groups.size(), 3);
    ASSERT_EQ(prepared.documents.size(), 4);
    qsizetype total = 0;
    for (int d = 0; d < 4; ++d) {
        const QByteArray& document = prepared.documents[d];
        total += document.size();
        EXPECT_FALSE(document.contains(grid.data.left(200))) << d;
        for (int k = 0; k < 3; ++k) {
            const QByteArray n = QByteArray::number(k);
            // Its own rectangles only.
            EXPECT_EQ(document.contains("id=\"before" + n + "\""), d == k) << d << k;
            // Every gradient, every used element (hidden but in its own).
            EXPECT_TRUE(document.contains("<linearGradient id=\"g" + n + "\"")) << d << k;
            EXPECT_TRUE(document.contains("id=\"used" + n + "\"")) << d << k;
            EXPECT_EQ(document.contains("<rect style=\"display:none\" id=\"used" + n + "\""), d != k + 1)
                << d << k;
        }
        EXPECT_TRUE(QSvgRenderer(document).isValid()) << d;
    }
    // Linear: the parts and a few definitions, not the file again and again.
    EXPECT_LT(total, svg.size() / 10);
}

// Qt SVG reads a document no further than its first </svg>, the root's or
// an inner one's, and refuses one with an error before it. The road reads
// as far, and no document it writes holds what follows.
TEST(SVGForQt, ReadsNoFurtherThanQtSVGDoes) {
    plumet::test::ensureGuiApplication();
    const QByteArray head =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"1200\"><g><path fill=\"#1a5fb4\" "
        "fill-rule=\"evenodd\" d=\"" +
        shape(14, true, true).data + "\"/>";
    const QByteArray nul(1, '\0');
    const struct {
        const char* name;
        QByteArray svg;
        bool read;  // by Qt SVG, and so by the road
    } cases[] = {
        {"NUL after the root", head + "</g></svg>" + nul + "\n", true},
        {"second root", head + "</g></svg><svg><rect width=\"5\" height=\"5\"/></svg>", true},
        {"inner svg, then garbage", head + "<svg width=\"5\" height=\"5\"/>garbage<</g></svg>", true},
        {"garbage before the root's end", head + "</g>garbage<</svg>", false},
        {"NUL before the root's end", head + "</g>" + nul + "</svg>", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QSvgRenderer(c.svg).isValid(), c.read) << c.name;
        const SVGForQt::Prepared prepared = SVGForQt::prepare(c.svg);
        EXPECT_EQ(prepared.changed, c.read) << c.name;
        if (!prepared.changed) continue;
        ASSERT_EQ(prepared.groups.size(), 1) << c.name;
        for (const QByteArray& document : prepared.documents) {
            EXPECT_TRUE(QSvgRenderer(document).isValid()) << c.name;
            EXPECT_TRUE(document.endsWith("</g></svg>")) << c.name;
            EXPECT_FALSE(document.contains("garbage") || document.contains(nul) ||
                         document.contains("<rect width=\"5\""))
                << c.name;
        }
    }
}

// A document in UTF-16, or in UTF-8 with other than ASCII before the long
// path, is cut where the reader says.
TEST(SVGForQt, CutsDocumentsWithTextBeyondASCII) {
    plumet::test::ensureGuiApplication();
    const Shape grid = shape(14, true, true);
    const QString svg =
        QStringLiteral(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"1200\">"
            "<title>Ünïcødé \U0001F600 — ☃</title><rect width=\"600\" height=\"1200\" fill=\"#ffe0a0\"/>"
            "<path fill=\"#1a5fb4\" fill-rule=\"evenodd\" d=\"") +
        QString::fromLatin1(grid.data) +
        QStringLiteral(
            "\"/><text x=\"10\" y=\"10\">Ünïcødé</text>"
            "<rect x=\"560\" y=\"560\" width=\"80\" height=\"80\" fill=\"#e01b24\"/></svg>");
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray inUTF16 = utf16(svg);
    for (const QByteArray& bytes : {svg.toUtf8(), inUTF16}) {
        const SVGForQt::Prepared prepared = SVGForQt::prepare(bytes);
        ASSERT_EQ(prepared.groups.size(), 1);
        ASSERT_EQ(prepared.documents.size(), 2);
        EXPECT_TRUE(prepared.documents[0].contains("<title>Ünïcødé \xF0\x9F\x98\x80 — ☃</title>"));
        EXPECT_TRUE(prepared.documents[0].endsWith("<g id=\"plumet-long-group-0\"/></g></svg>"));
        EXPECT_TRUE(prepared.documents[1].contains("<text x=\"10\" y=\"10\">Ünïcødé</text><rect x=\"560\""));
        for (const QByteArray& document : prepared.documents) EXPECT_TRUE(QSvgRenderer(document).isValid());
        QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        SVGDrawing(bytes).render(&painter);
        painter.end();
        EXPECT_LT(offShare(reference(Sheet{{},
                                           [&] {
                                               QPainterPath p = grid.path;
                                               p.setFillRule(Qt::OddEvenFill);
                                               return p;
                                           }()},
                                     image.size()),
                           image),
                  0.004);
    }
}

// A path drawn in tiles gives the same pixels as one drawPath: fills under
// either rule, strokes with joins reaching out, thin cosmetic strokes, and
// a turned and scaled painter.
TEST(SVGDrawing, DrawsALargePathInTilesPixelForPixel) {
    const Shape framed = shape(14, true, true);
    const Shape rings = shape(14, false, false);
    struct Way {
        const char* name;
        const Shape* shape;
        Qt::FillRule rule;
        QPen pen;
        QTransform transform;
    };
    QPen miter(QColor(0xe0, 0x1b, 0x24, 160), 9, Qt::SolidLine, Qt::SquareCap, Qt::SvgMiterJoin);
    miter.setMiterLimit(8);
    QPen cosmetic(QColor(0xe0, 0x1b, 0x24), 2);
    cosmetic.setCosmetic(true);
    const Way ways[] = {
        {"evenodd fill", &framed, Qt::OddEvenFill, QPen(Qt::NoPen), QTransform::fromScale(0.7, 0.7)},
        {"nonzero fill", &framed, Qt::WindingFill, QPen(Qt::NoPen), QTransform::fromScale(0.45, 0.8)},
        {"mitred stroke", &rings, Qt::WindingFill, miter, QTransform::fromScale(0.6, 0.6)},
        {"cosmetic stroke", &rings, Qt::WindingFill, cosmetic, QTransform::fromScale(0.7, 0.7)},
        {"turned", &framed, Qt::OddEvenFill, QPen(Qt::NoPen),
         QTransform().translate(420, -60).rotate(33).scale(0.55, 0.6)},
    };
    for (const Way& way : ways) {
        QPainterPath path = way.shape->path;
        path.setFillRule(way.rule);
        QImage whole(840, 840, QImage::Format_ARGB32_Premultiplied), tiled = whole;
        for (QImage* image : {&whole, &tiled}) {
            image->fill(Qt::white);
            QPainter painter(image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setTransform(way.transform);
            painter.setPen(way.pen);
            painter.setBrush(way.pen.style() == Qt::NoPen ? QBrush(QColor(0x1a, 0x5f, 0xb4))
                                                          : QBrush(Qt::NoBrush));
            if (image == &whole)
                painter.drawPath(path);
            else
                SVGDrawing::drawPathInTiles(&painter, path, CancelToken());
        }
        EXPECT_EQ(whole, tiled) << way.name;
    }
}

// A stroke wide for its elements is handed to the painter in short calls
// (one cannot be stopped, and its work grows with the square of the width):
// open and closed subpaths cut into pieces, their joins and their caps, see-
// through pens and painters, give what one drawPath gives but for
// antialiasing where the pieces meet.
TEST(SVGDrawing, AWideStrokeDrawsAsOneDrawPathDoes) {
    QPainterPath zigzag;
    zigzag.moveTo(20, 30);
    for (int i = 1; i <= 3000; ++i) zigzag.lineTo(20 + (i % 60) * 6, 30 + (i / 60) * 6 + (i % 2) * 4);
    QPainterPath arcs;  // open, of curves
    for (int i = 0; i < 8; ++i) {
        arcs.moveTo(60 + 40 * i, 200);
        for (int k = 0; k < 120; ++k)
            arcs.cubicTo(60 + 40 * i + k / 3.0, 150 + k, 100 + 40 * i - k / 3.0, 250 - k / 1.5,
                         60 + 40 * i + k / 3.0, 200 + k / 3.0);
    }
    QPainterPath lines;  // open, of many short steps each
    for (int i = 0; i < 6; ++i) {
        lines.moveTo(100, 40 + 60 * i);
        for (int k = 1; k <= 600; ++k) lines.lineTo(100 + k / 3.0, 40 + 60 * i + (k % 2) * 0.2);
    }
    const Shape rings = shape(3, false, false);  // closed subpaths of 181 elements
    QColor seeThrough = kRed;
    seeThrough.setAlpha(128);
    QPen cosmetic(kRed, 40, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    cosmetic.setCosmetic(true);
    struct Way {
        const char* name;
        const QPainterPath* path;
        QPen pen;
        QTransform transform;
        double opacity = 1;
    };
    const Way ways[] = {
        {"flat ends, mitred", &zigzag, QPen(kRed, 60, Qt::SolidLine, Qt::FlatCap, Qt::SvgMiterJoin), {}},
        {"round ends and joins, see-through pen",
         &zigzag,
         QPen(seeThrough, 60, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin),
         {}},
        {"square ends, bevelled, see-through painter", &zigzag,
         QPen(kRed, 90, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin), QTransform(), 0.5},
        {"curves with round ends", &arcs, QPen(seeThrough, 80, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin),
         QTransform::fromScale(0.8, 0.9)},
        {"curves with square ends", &arcs, QPen(kRed, 70, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin), {}},
        {"lines with square ends", &lines, QPen(kRed, 50, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin), {}},
        {"lines with round ends, turned", &lines, QPen(seeThrough, 50, Qt::SolidLine, Qt::RoundCap),
         QTransform().translate(200, -80).rotate(40)},
        {"closed rings, see-through", &rings.path, QPen(seeThrough, 300, Qt::SolidLine, Qt::SquareCap),
         QTransform::fromScale(0.3, 0.3)},
        {"cosmetic", &zigzag, cosmetic, QTransform::fromScale(0.5, 0.5)},
    };
    for (const Way& way : ways) {
        QImage whole(400, 400, QImage::Format_ARGB32_Premultiplied), inCalls = whole;
        for (QImage* image : {&whole, &inCalls}) {
            image->fill(Qt::white);
            QPainter painter(image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setTransform(way.transform);
            painter.setOpacity(way.opacity);
            painter.setPen(way.pen);
            if (image == &whole)
                painter.drawPath(*way.path);
            else
                SVGDrawing::drawPathInTiles(&painter, *way.path, CancelToken());
        }
        EXPECT_LT(offShare(whole, inCalls, 24), 0.002) << way.name;
    }
}

// A stopped draw stops: before it starts nothing is drawn, a stopped
// preparation gives no drawing, and the roads that draw give nothing.
TEST(SVGDrawing, AStoppedDrawDrawsNoMore) {
    plumet::test::ensureGuiApplication();
    const Sheet s = sheet(true, true);
    const CancelToken stopped;
    stopped.cancel();
    SVGDrawing drawing(s.svg);
    ASSERT_TRUE(drawing.isValid());
    ASSERT_EQ(drawing.documentCount(), 2);
    QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        drawing.render(&painter, QRectF(), stopped);
    }
    EXPECT_EQ(image, [] {
        QImage blank(300, 300, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        return blank;
    }());
    EXPECT_FALSE(SVGDrawing(s.svg, stopped).isValid());

    const QSizeF document(kSide, kSide);
    EXPECT_FALSE(
        VectorRasterizer::renderTile({QRectF(QPointF(0, 0), document), 0.5}, s.svg, document, stopped));
    EXPECT_FALSE(VectorRasterizer::renderTile({QRectF(QPointF(0, 0), document), 0.5}, drawing, s.svg,
                                              document, stopped));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sheet.svg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(s.svg);
    file.close();
    EXPECT_FALSE(Thumbnails::makeThumbnail(path, ConversionSettings::defaults(), qint64(1) << 40, stopped));
    EXPECT_TRUE(Thumbnails::makeThumbnail(path, ConversionSettings::defaults(), qint64(1) << 40));
    EXPECT_FALSE(QuickLookDocument::prepare(path, stopped));
    EXPECT_TRUE(QuickLookDocument::draw(drawing, QSize(300, 300), stopped).isNull());
    EXPECT_FALSE(DecodedPreviewImage::prepare(s.svg, stopped));
    EXPECT_TRUE(DecodedPreviewImage::prepare(s.svg));
}

TEST(SVGForQt, SplitsAtGroupsOrDrawsALongGroupItself) {
    const SVGForQt::Prepared many = SVGForQt::prepare(sheet(false, false).svg);
    EXPECT_TRUE(many.changed);
    ASSERT_EQ(many.documents.size(), 1);
    EXPECT_TRUE(many.groups.isEmpty());
    // Split into paths of the same attributes, the id on each (so that style
    // sheets still match them).
    const qsizetype paths = many.documents[0].count("<path");
    EXPECT_GE(paths, 4);
    EXPECT_EQ(many.documents[0].count("id=\"sheet\""), paths);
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
    // The rectangle drawn before goes in the first document only, the one
    // after in the second only: each holds its own part of the file.
    EXPECT_TRUE(framed.documents[0].contains("<rect x=\"0\""));
    EXPECT_FALSE(framed.documents[1].contains("<rect x=\"0\""));
    EXPECT_FALSE(framed.documents[0].contains("x=\"560\""));
    EXPECT_TRUE(framed.documents[1].contains("x=\"560\""));
}

TEST(SVGForQt, ShortDocumentsPassUnchanged) {
    const QByteArray svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><path d=\"M0 0H5V5Z\"/></svg>";
    const SVGForQt::Prepared prepared = SVGForQt::prepare(svg);
    EXPECT_FALSE(prepared.changed);
    ASSERT_EQ(prepared.documents.size(), 1);
    EXPECT_EQ(prepared.documents[0].constData(), svg.constData());  // not even copied
}

// The first look finds long path data however its value begins, and passes
// other long values and text over: those documents come back as they are.
TEST(SVGForQt, FindsLongPathDataHoweverItBegins) {
    const QByteArray data = shape(14, true, true).data;
    QByteArray points;
    for (int i = 0; i < 20'000; ++i)
        points += QByteArray::number(i % 1000) + ',' + QByteArray::number(i / 20) + ' ';
    QByteArray shortPaths;
    for (int i = 0; i < 2'000; ++i) shortPaths += "<path d=\"M" + QByteArray::number(i) + " 0h1v1h-1z\"/>";
    const struct {
        const char* name;
        QByteArray body;
        bool changed;
    } cases[] = {
        {"spaces", "<path fill-rule=\"evenodd\" d=\" \n\t" + data + "\"/>", true},
        {"reference", "<path fill-rule=\"evenodd\" d=\"&#10;" + data + "\"/>", true},
        {"no-break space", "<path fill-rule=\"evenodd\" d=\"\xC2\xA0" + data + "\"/>", true},
        {"single quotes", "<path fill-rule='evenodd' d='" + data + "'/>", true},
        {"long points", "<polyline fill=\"none\" stroke=\"#000\" points=\"" + points + "\"/>", false},
        {"text, a reference and letters beyond ASCII",
         "<title>Skizze f\xC3\xBCr &amp; mit \xE2\x98\x83</title>" + shortPaths, false},
    };
    for (const auto& c : cases) {
        const QByteArray svg =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"1200\">" + c.body + "</svg>";
        const SVGForQt::Prepared prepared = SVGForQt::prepare(svg);
        EXPECT_EQ(prepared.changed, c.changed) << c.name;
        ASSERT_FALSE(prepared.documents.isEmpty()) << c.name;
        if (c.changed)
            EXPECT_EQ(prepared.groups.size(), 1) << c.name;
        else
            EXPECT_EQ(prepared.documents[0].constData(), svg.constData()) << c.name;
    }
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
