/*
 * Checks how a vector drawing is turned into a bitmap tile for a zoomed preview, from the
 * arithmetic up to the asynchronous loop. The static helpers come first: a view and magnification
 * become a tile request, the SVG root is rewritten to show just that region, and the result is
 * drawn. The loop tests then submit requests to a rasterizer whose executor and pause are replaced
 * by lists, so each test decides when a render or a pause ends. Tests that draw first make sure a
 * GUI application exists.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>
#include <cmath>
#include <limits>

#include "preview/VectorRasterizer.h"
#include "support/GuiApplication.h"
#include "trace/svg/SVGDrawing.h"

namespace {

const double kSqrt2 = std::sqrt(2.0);

// The size changes the root's width, height and viewBox together, so one user unit stays one
// document point. The shapes keep fixed coordinates, and pixel checks elsewhere rely on the red
// rectangle's place and colour.
QByteArray boxSvg(int width = 200, int height = 100) {
    return QStringLiteral(
               "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" "
               "height=\"%2\" "
               "viewBox=\"0 0 %1 %2\"><rect x=\"10\" y=\"10\" width=\"50\" height=\"30\" fill=\"#d03020\"/>"
               "<circle cx=\"120\" cy=\"50\" r=\"33.3\" fill=\"#2050c0\"/></svg>")
        .arg(width)
        .arg(height)
        .toUtf8();
}

// --- requestTile and the rectangle it asks for ------------------------------

struct BaseScaleCase {
    double magnification;
    double expected;
};
class RequestTileBaseScale : public testing::TestWithParam<BaseScaleCase> {};

// Magnification 3 lies between 2.83 and 4 in the series 1, 1.41, 2, 2.83, 4, so the scale is 4.
// Rounding up means a tile is drawn at least as finely as it is shown.
TEST_P(RequestTileBaseScale, IsTheSmallestPowerOfRootTwoNotBelow) {
    // A view small enough that no budget applies.
    const auto r = VectorRasterizer::requestTile(QRectF(0, 0, 10, 10), GetParam().magnification,
                                                 QSizeF(100, 100), QSizeF(1000, 1000));
    EXPECT_NEAR(r.scale, GetParam().expected, 1e-9);
}

// Zero and NaN have no place in the series and give scale 1. Below 1 the series goes on downwards:
// for 0.1 the candidates are 0.088 and 0.125, and the larger is taken.
INSTANTIATE_TEST_SUITE_P(Cases, RequestTileBaseScale,
                         testing::Values(BaseScaleCase{1, 1}, BaseScaleCase{1.2, kSqrt2}, BaseScaleCase{3, 4},
                                         BaseScaleCase{0, 1},
                                         BaseScaleCase{std::numeric_limits<double>::quiet_NaN(), 1},
                                         BaseScaleCase{0.1, std::pow(kSqrt2, -6)}));

// Compares with a tolerance because snapping gives fractions such as 533.333, which the literals
// hold to three decimals.
void expectTileRect(const QRectF& actual, const QRectF& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 0.01);
    EXPECT_NEAR(actual.y(), expected.y(), 0.01);
    EXPECT_NEAR(actual.width(), expected.width(), 0.01);
    EXPECT_NEAR(actual.height(), expected.height(), 0.01);
}

// The 800 by 600 view times 1.6 is 1280 by 960 pixels, which at scale 4 is 320 by 240 points. The
// centre (700, 400) snaps to steps of a twelfth of the tile: 700 / 26.667 = 26.25 goes to 26, so
// the centre becomes 693.333 and the origin 693.333 − 160 = 533.333. In y, 400 is already a
// multiple of 20.
TEST(RequestTile, CoversOnePointSixViewsAboutTheSnappedCentre) {
    const auto r =
        VectorRasterizer::requestTile(QRectF(500, 250, 400, 300), 3, QSizeF(800, 600), QSizeF(2000, 1000));
    EXPECT_NEAR(r.scale, 4, 1e-9);
    expectTileRect(r.documentRect, QRectF(533.333, 280, 320, 240));
    EXPECT_EQ(VectorRasterizer::pixelSide(r.documentRect.width(), r.scale), 1280);
    EXPECT_EQ(VectorRasterizer::pixelSide(r.documentRect.height(), r.scale), 960);
    const auto tile = VectorRasterizer::renderTile(r, boxSvg(2000, 1000), QSizeF(2000, 1000));
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->image.size(), QSize(1280, 960));
}

// 1.6 times 4000 by 2400 is 6400 by 3840, or 24,576,000 pixels against a budget of 16,000,000. The
// scale shrinks by the square root of that ratio, since it acts on both sides. The budget is
// applied to the tile before it is cut to the document, which at scale 2 would need just 9,600,000
// pixels.
TEST(RequestTile, PixelBudgetLowersResolutionNotCoverage) {
    const auto r =
        VectorRasterizer::requestTile(QRectF(0, 0, 2000, 1200), 2, QSizeF(4000, 2400), QSizeF(2000, 1200));
    EXPECT_NEAR(r.scale, 2 * std::sqrt(16'000'000.0 / 24'576'000.0), 1e-9);
    EXPECT_NEAR(r.scale, 1.614, 0.001);
    expectTileRect(r.documentRect, QRectF(0, 0, 2000, 1200));
}

// At scale 0.125 the 1280 by 960 pixels would span 10240 by 7680 points, more than the document
// has, so the rectangle is exactly the document and snapping leaves no offset.
TEST(RequestTile, SmallMagnificationTakesTheWholeDocument) {
    const auto r =
        VectorRasterizer::requestTile(QRectF(0, 0, 2000, 1000), 0.1, QSizeF(800, 600), QSizeF(2000, 1000));
    EXPECT_NEAR(r.scale, 0.125, 1e-9);
    EXPECT_EQ(r.documentRect, QRectF(0, 0, 2000, 1000));
}

// The tile size is in document points, as are the centre and the document size.
struct RectCase {
    QPointF centre;
    QSizeF tile;
    QSizeF document;
    QRectF expected;
};
class TileRequestRect : public testing::TestWithParam<RectCase> {};

TEST_P(TileRequestRect, SnapsAndClamps) {
    const RectCase c = GetParam();
    expectTileRect(VectorRasterizer::tileRequestRect(c.centre, c.tile, c.document), c.expected);
}

// The snapping step is a twelfth of the tile's side but no less than half a point. In the last row
// a twelfth of 3 would be 0.25; with 0.5 instead, 10.3 goes to 10.5 and 10.2 to 10, which gives
// the origins 9 and 8.5.
INSTANTIATE_TEST_SUITE_P(Cases, TileRequestRect,
                         testing::Values(
                             // 330 / 20 = 16.5 goes to 17: origin 340 − 120.
                             RectCase{{330, 120}, {240, 240}, {2000, 2000}, {220, 0, 240, 240}},
                             // Near the far corner the origin stops at document − tile.
                             RectCase{{1990, 995}, {240, 120}, {2000, 1000}, {1760, 880, 240, 120}},
                             // A tile larger than the document starts at 0 and is cut to it.
                             RectCase{{50, 50}, {300, 300}, {100, 100}, {0, 0, 100, 100}},
                             // No tile size: the whole document.
                             RectCase{{50, 50}, {0, 10}, {100, 80}, {0, 0, 100, 80}},
                             // A tiny tile snaps to half points.
                             RectCase{{10.3, 10.2}, {3, 3}, {100, 100}, {9, 8.5, 3, 3}}));

// --- coverage ----------------------------------------------------------------

TEST(TileCoverage, ToleratesHalfAPointAndScaleNoise) {
    // The tile spans 100 to 300 on both axes at scale 2. An edge may stick out by 0.4 but not by
    // 0.6, and a scale may exceed the tile's by 0.00009 but not by 0.001.
    const VectorTile tile{QImage(), QRectF(100, 100, 200, 200), 2.0};
    auto request = [](QRectF r, double s) { return VectorTileRequest{r, s}; };
    EXPECT_TRUE(VectorRasterizer::covers(tile, false, request(QRectF(99.6, 100, 200.8, 200), 2.0)));
    EXPECT_TRUE(VectorRasterizer::covers(tile, false, request(QRectF(150, 150, 10, 10), 2.00009)));
    EXPECT_FALSE(VectorRasterizer::covers(tile, false, request(QRectF(150, 150, 10, 10), 2.001)));
    EXPECT_FALSE(VectorRasterizer::covers(tile, false, request(QRectF(99.4, 100, 10, 10), 2.0)));
    // Position and scale would both fit here, so the stale flag alone makes the answer false.
    EXPECT_FALSE(VectorRasterizer::covers(tile, true, request(QRectF(150, 150, 10, 10), 1.0)));
    EXPECT_FALSE(VectorRasterizer::covers(std::nullopt, false, request(QRectF(150, 150, 10, 10), 1.0)));
}

// --- root rewrite ---------------------------------------------------------

TEST(RewriteSVGRoot, ReplacesSizeAndViewBoxKeepingOtherAttributes) {
    // The viewBox has half as many units as the document has points (400 for 800), so the region
    // (200, 150, 100, 50) becomes 100 75 50 25. What stood before the root is dropped. The four
    // spaces before class are the gaps left where three attributes were cut out.
    const QByteArray svg =
        "<?xml version=\"1.0\"?>\n<!-- made here -->\n<svg width=\"800\" height=\"600\" viewBox=\"0 0 400 "
        "300\" "
        "class=\"art\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"><g/></svg>";
    const auto rewritten =
        VectorRasterizer::rewriteSVGRoot(svg, QSizeF(800, 600), QRectF(200, 150, 100, 50), 160, 80);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(*rewritten,
              QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"160\" height=\"80\" "
                         "viewBox=\"100.0 75.0 50.0 25.0\" preserveAspectRatio=\"none\"    class=\"art\" "
                         "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><g/></svg>"));
}

// With no viewBox a user unit is a point, so the region is written unscaled, and 0.1 must come out
// without floating-point noise.
TEST(RewriteSVGRoot, WithoutViewBoxCopiesTheRectangle) {
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"600\"></svg>";
    const auto rewritten =
        VectorRasterizer::rewriteSVGRoot(svg, QSizeF(800, 600), QRectF(12.5, 0.1, 100, 50), 100, 50);
    ASSERT_TRUE(rewritten);
    EXPECT_TRUE(rewritten->contains("viewBox=\"12.5 0.1 100.0 50.0\"")) << rewritten->constData();
}

// A plain search for the first svg tag would stop inside the comment and rewrite text that is
// never drawn.
TEST(RewriteSVGRoot, FindsTheRootPastACommentedOutTag) {
    const QByteArray svg = "<!-- <svg width=\"1\"> --><svg width=\"10\" height=\"10\"><rect/></svg>";
    const auto rewritten =
        VectorRasterizer::rewriteSVGRoot(svg, QSizeF(10, 10), QRectF(0, 0, 10, 10), 20, 20);
    ASSERT_TRUE(rewritten);
    EXPECT_TRUE(rewritten->startsWith("<svg xmlns="));
    EXPECT_TRUE(rewritten->endsWith("><rect/></svg>"));
    EXPECT_FALSE(rewritten->contains("<!--"));
}

// In the first three calls the SVG itself is usable, so the refusal comes from a zero document
// width, a zero region width or a zero pixel width. The last has no svg start tag.
TEST(RewriteSVGRoot, RefusesDegenerateInput) {
    const QByteArray svg = boxSvg();
    EXPECT_FALSE(VectorRasterizer::rewriteSVGRoot(svg, QSizeF(0, 100), QRectF(0, 0, 10, 10), 10, 10));
    EXPECT_FALSE(VectorRasterizer::rewriteSVGRoot(svg, QSizeF(200, 100), QRectF(0, 0, 0, 10), 10, 10));
    EXPECT_FALSE(VectorRasterizer::rewriteSVGRoot(svg, QSizeF(200, 100), QRectF(0, 0, 10, 10), 0, 10));
    EXPECT_FALSE(
        VectorRasterizer::rewriteSVGRoot("<html></html>", QSizeF(200, 100), QRectF(0, 0, 10, 10), 10, 10));
}

struct ViewBoxCase {
    const char* tag;
    std::optional<QRectF> expected;
};
class ParseViewBox : public testing::TestWithParam<ViewBoxCase> {};

// Numbers may be separated by commas or runs of spaces and may be negative or have exponents (1e2
// is 100). Three numbers, a zero width, single quotes or a longer attribute name ending in viewBox
// give no value.
TEST_P(ParseViewBox, ReadsFourNumbersWithPositiveSize) {
    EXPECT_EQ(VectorRasterizer::parseViewBox(QString::fromUtf8(GetParam().tag)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseViewBox,
                         testing::Values(ViewBoxCase{" viewBox=\"0 0 400 300\"", QRectF(0, 0, 400, 300)},
                                         ViewBoxCase{" viewBox=\"0,0,400,300\"", QRectF(0, 0, 400, 300)},
                                         ViewBoxCase{" viewBox=\"0  0 400  300\"", QRectF(0, 0, 400, 300)},
                                         ViewBoxCase{" viewBox=\"-5 2.5 1e2 7\"", QRectF(-5, 2.5, 100, 7)},
                                         ViewBoxCase{" viewBox=\"0 0 400\"", std::nullopt},
                                         ViewBoxCase{" viewBox=\"0 0 0 300\"", std::nullopt},
                                         ViewBoxCase{" viewBox='0 0 400 300'", std::nullopt},
                                         ViewBoxCase{" data-viewBox=\"0 0 4 3\"", std::nullopt}));

// The search must pass over stroke-width, which merely ends in the name, and the single-quoted
// width before it reaches the third attribute. The range is half-open and runs from the name to
// past the closing quote, so it can be cut out whole. A name at the very start needs no space
// before it.
TEST(AttributeRange, MatchesOnlyWholeNamesInDoubleQuotes) {
    const QString tag = QStringLiteral(" stroke-width=\"2\" width='5' width=\"7\"");
    const auto range = VectorRasterizer::attributeRange(QStringLiteral("width"), tag);
    ASSERT_TRUE(range);
    EXPECT_EQ(tag.mid(range->begin, range->end - range->begin), QStringLiteral("width=\"7\""));
    EXPECT_EQ(VectorRasterizer::attributeValue(QStringLiteral("width"), tag), QStringLiteral("7"));
    EXPECT_FALSE(VectorRasterizer::attributeRange(QStringLiteral("height"), tag));
    EXPECT_FALSE(
        VectorRasterizer::attributeRange(QStringLiteral("width"), QStringLiteral("width=\"unclosed")));
    EXPECT_TRUE(VectorRasterizer::attributeRange(QStringLiteral("width"), QStringLiteral("width=\"1\"")));
}

// A whole number still gets one decimal, and a third is written with as many digits as are needed
// to read the same double back.
TEST(ViewBoxNumber, ShortestRoundTripWithOneDecimalForWholeNumbers) {
    EXPECT_EQ(VectorRasterizer::formatViewBoxNumber(100), QStringLiteral("100.0"));
    EXPECT_EQ(VectorRasterizer::formatViewBoxNumber(-0.5), QStringLiteral("-0.5"));
    EXPECT_EQ(VectorRasterizer::formatViewBoxNumber(1.0 / 3.0), QStringLiteral("0.3333333333333333"));
}

// --- rendering -----------------------------------------------------------------

TEST(RenderTile, DrawsTheRequestedRegionAtTheRequestedSize) {
    // At 4 pixels per point the 50 by 25 region fills 200 by 100 pixels, and a pixel divided by 4
    // is its place in points.
    plumet::test::ensureGuiApplication();
    // The red rectangle spans (10, 10)–(60, 40); the region (0, 0, 50, 25) at 4 px/pt.
    const auto tile = VectorRasterizer::renderTile({QRectF(0, 0, 50, 25), 4}, boxSvg(), QSizeF(200, 100));
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->image.size(), QSize(200, 100));
    EXPECT_EQ(tile->image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(qAlpha(tile->image.pixel(20, 20)), 0);                // (5, 5) pt: outside
    EXPECT_EQ(tile->image.pixel(100, 80), qRgb(0xd0, 0x30, 0x20));  // (25, 20) pt: inside
    EXPECT_EQ(tile->scale, 4);
}

// An empty region and bytes that are no SVG both end in an empty result, not in a blank tile.
TEST(RenderTile, NothingForAnEmptyRegionOrUnreadableDocument) {
    plumet::test::ensureGuiApplication();
    EXPECT_FALSE(VectorRasterizer::renderTile({QRectF(0, 0, 0, 10), 1}, boxSvg(), QSizeF(200, 100)));
    EXPECT_FALSE(VectorRasterizer::renderTile({QRectF(0, 0, 10, 10), 1}, "not svg", QSizeF(200, 100)));
}

// The rewrite is asserted to refuse this root first, so the tile that follows can't have come from
// it. The fallback may deliver a lower scale than asked for, hence the upper bound.
TEST(RenderTile, FallbackDrawsARootTheRewriteCannotHandle) {
    plumet::test::ensureGuiApplication();
    // A prefixed root is no "<svg" start tag to rewrite; the fallback draws the plain document.
    const QByteArray svg =
        "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">"
        "<s:rect width=\"200\" height=\"100\" fill=\"#00ff00\"/></s:svg>";
    EXPECT_FALSE(VectorRasterizer::rewriteSVGRoot(svg, QSizeF(200, 100), QRectF(0, 0, 20, 10), 40, 20));
    const auto tile = VectorRasterizer::renderTile({QRectF(0, 0, 20, 10), 2}, svg, QSizeF(200, 100));
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->image.size(), QSize(40, 20));
    EXPECT_LE(tile->scale, 2);
}

// A parsed document that is reused must give the same image, pixel for pixel, as one parsed from
// rewritten bytes. The requests cover the whole document, a fractional origin and scale, and a
// strong enlargement.
TEST(RenderTile, KeptDocumentDrawsTheSamePixelsAsTheRewrite) {
    plumet::test::ensureGuiApplication();
    const QByteArray svg = boxSvg();
    SVGDrawing kept(svg);
    ASSERT_TRUE(kept.isValid());
    for (const VectorTileRequest& request :
         {VectorTileRequest{QRectF(0, 0, 200, 100), 1}, VectorTileRequest{QRectF(5.5, 7.25, 80, 40), 3.3},
          VectorTileRequest{QRectF(100, 20, 60, 60), 16}}) {
        const auto a = VectorRasterizer::renderTile(request, svg, QSizeF(200, 100));
        const auto b = VectorRasterizer::renderTile(request, kept, svg, QSizeF(200, 100));
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->image, b->image) << request.documentRect.x();
    }
    // The kept document is left as it was.
    EXPECT_EQ(kept.viewBoxF(), QRectF(0, 0, 200, 100));
}

// A viewBox in single quotes is one that parseViewBox does not read, though the SVG renderer does.
// Both ways of drawing must still map points to user units by the factor of ten.
TEST(RenderTile, KeptDocumentDrawsTheRequestedRegionOfASingleQuotedViewBox) {
    plumet::test::ensureGuiApplication();
    // User units are a tenth of a document point: the red rectangle spans (10, 10)–(60, 40) points.
    const QByteArray svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\" viewBox='0 0 20 10'>"
        "<rect x=\"1\" y=\"1\" width=\"5\" height=\"3\" fill=\"#d03020\"/></svg>";
    SVGDrawing kept(svg);
    ASSERT_TRUE(kept.isValid());
    const VectorTileRequest request{QRectF(0, 0, 50, 25), 4};
    const auto a = VectorRasterizer::renderTile(request, svg, QSizeF(200, 100));
    const auto b = VectorRasterizer::renderTile(request, kept, svg, QSizeF(200, 100));
    ASSERT_TRUE(a && b);
    for (const auto& tile : {*a, *b}) {
        EXPECT_EQ(tile.documentRect, request.documentRect);
        // Sample places are multiplied by the tile's own scale because it may differ from the
        // requested 4. At 4 the two points would be pixels (20, 20) and (100, 80).
        EXPECT_EQ(qAlpha(tile.image.pixel((QPointF(5, 5) * tile.scale).toPoint())), 0);
        EXPECT_EQ(tile.image.pixel((QPointF(25, 20) * tile.scale).toPoint()), qRgb(0xd0, 0x30, 0x20));
    }
}

// --- the render loop, with injected executor and pause ------------------------

struct Harness {
    // One render the rasterizer has asked for: the work itself and the callback that takes its
    // result.
    struct Pending {
        VectorRasterizer::Job job;
        VectorRasterizer::Done done;
    };
    QList<Pending> renders;
    QList<std::pair<CancelToken, std::function<void(bool)>>> pauses;
    // Declared last so that it is released first, while the lists its callbacks append to still
    // exist.
    std::shared_ptr<VectorRasterizer> rasterizer;

    Harness() {
        // Both callbacks capture this, so a harness has to stay where it was built. Neither runs
        // anything; they store what they are given until the test takes it out.
        rasterizer = VectorRasterizer::create(
            boxSvg(), QSizeF(200, 100),
            [this](VectorRasterizer::Job job, VectorRasterizer::Done done) {
                renders.append({std::move(job), std::move(done)});
            },
            [this](const CancelToken& token, std::function<void(bool)> done) {
                pauses.append({token, std::move(done)});
            });
    }
    // Runs the oldest pending render for real and delivers it.
    void finishRender() {
        // Taken out of the list before delivery, because the callback may start the next render at
        // once and append it to the same list.
        Pending p = renders.takeFirst();
        p.done(p.job());
    }
    // Reports a failed render without running the job.
    void failRender() { renders.takeFirst().done(std::nullopt); }
};

// A 50 by 50 point region at the top edge; requests 50 or more apart in x do not cover each other.
VectorTileRequest req(double x, double scale = 1) {
    return {QRectF(x, 0, 50, 50), scale};
}

// A zero or a negative side of the document gives a null pointer instead of a rasterizer.
TEST(VectorRasterizerLoop, RejectsEmptyDocumentSize) {
    EXPECT_FALSE(VectorRasterizer::create("<svg/>", QSizeF(0, 10)));
    EXPECT_FALSE(VectorRasterizer::create("<svg/>", QSizeF(10, -1)));
}

// Of three requests two are rendered: the first at once, then the last, which replaced the one at
// 100 while both waited. The second render starts within the delivery of the first, so the list
// holds one entry again. The generation counts renders and not submissions, which is why it ends
// at 2.
TEST(VectorRasterizerLoop, OnlyTheNewestRequestWaitingBehindARenderIsRendered) {
    plumet::test::ensureGuiApplication();
    Harness h;
    h.rasterizer->submit(req(0));
    ASSERT_EQ(h.renders.size(), 1);  // no tile yet: no pause
    EXPECT_TRUE(h.rasterizer->isRendering());
    h.rasterizer->submit(req(100));  // no tile yet either: parked at once
    h.rasterizer->submit(req(150));
    EXPECT_EQ(h.rasterizer->queued(), req(150));
    QSignalSpy tileSpy(h.rasterizer.get(), &VectorRasterizer::tileChanged);
    h.finishRender();
    ASSERT_EQ(h.renders.size(), 1);
    EXPECT_EQ(tileSpy.count(), 1);
    h.finishRender();
    EXPECT_TRUE(h.renders.isEmpty());
    EXPECT_FALSE(h.rasterizer->isRendering());
    EXPECT_EQ(h.rasterizer->tile()->documentRect, req(150).documentRect);
    EXPECT_EQ(h.rasterizer->generation(), 2);
    EXPECT_EQ(h.rasterizer->appliedGeneration(), 2);
}

// The first tile holds the whole document at scale 2, so a smaller region at 1.5 needs neither a
// pause nor a render.
TEST(VectorRasterizerLoop, ACoveredRequestRendersNothing) {
    plumet::test::ensureGuiApplication();
    Harness h;
    h.rasterizer->submit({QRectF(0, 0, 200, 100), 2});
    h.finishRender();
    h.rasterizer->submit(req(10, 1.5));
    EXPECT_TRUE(h.pauses.isEmpty());
    EXPECT_TRUE(h.renders.isEmpty());
}

// The adopted tile spans the document at scale 8 and would cover the request if it were fresh. The
// new render replaces it even though its scale is just 1.
TEST(VectorRasterizerLoop, AStaleTileNeverCoversAndSkipsThePause) {
    plumet::test::ensureGuiApplication();
    Harness h;
    h.rasterizer->adoptStaleTile(
        VectorTile{QImage(10, 10, QImage::Format_ARGB32_Premultiplied), QRectF(0, 0, 200, 100), 8});
    EXPECT_TRUE(h.rasterizer->tileIsStale());
    h.rasterizer->submit(req(0));
    EXPECT_TRUE(h.pauses.isEmpty());
    ASSERT_EQ(h.renders.size(), 1);
    h.finishRender();
    EXPECT_FALSE(h.rasterizer->tileIsStale());
    EXPECT_EQ(h.rasterizer->tile()->scale, 1);
}

// The pause is answered with true, meaning it ran out, which starts the render. An empty result
// then leaves the old tile, emits no change and still ends the rendering state.
TEST(VectorRasterizerLoop, AFailedRenderKeepsTheTile) {
    plumet::test::ensureGuiApplication();
    Harness h;
    h.rasterizer->submit(req(0));
    h.finishRender();
    const QRectF first = h.rasterizer->tile()->documentRect;
    h.rasterizer->submit(req(100));
    ASSERT_EQ(h.pauses.size(), 1);
    h.pauses.takeFirst().second(true);
    QSignalSpy tileSpy(h.rasterizer.get(), &VectorRasterizer::tileChanged);
    h.failRender();
    EXPECT_EQ(tileSpy.count(), 0);
    EXPECT_EQ(h.rasterizer->tile()->documentRect, first);
    EXPECT_FALSE(h.rasterizer->isRendering());
}

// The harness does not watch the token, so the test both cancels it and answers the pause with
// false, as a cancelled pause would.
TEST(VectorRasterizerLoop, ACancelledPauseRendersNothing) {
    plumet::test::ensureGuiApplication();
    Harness h;
    h.rasterizer->submit(req(0));
    h.finishRender();
    CancelToken token;
    h.rasterizer->submit(req(100), token);
    ASSERT_EQ(h.pauses.size(), 1);
    EXPECT_TRUE(h.renders.isEmpty());  // waiting out the pause
    token.cancel();
    h.pauses.takeFirst().second(false);
    EXPECT_TRUE(h.renders.isEmpty());
    EXPECT_FALSE(h.rasterizer->isRendering());
}

// Uses the real pause and executor, so it waits on the event loop with generous limits. The second
// wait also asks for the end of rendering, since the tile alone does not show that the loop is
// idle.
TEST(VectorRasterizerLoop, DefaultPauseAndExecutorDeliverATile) {
    plumet::test::ensureGuiApplication();
    auto rasterizer = VectorRasterizer::create(boxSvg(), QSizeF(200, 100));
    rasterizer->submit(req(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rasterizer->tile().has_value(); }, 30000));
    // With a tile shown the next request waits out the pause, then renders.
    rasterizer->submit(req(100));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return rasterizer->tile()->documentRect == req(100).documentRect && !rasterizer->isRendering();
        },
        10000));
    EXPECT_EQ(rasterizer->generation(), 2);
}

}  // namespace
