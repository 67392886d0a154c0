/*
 * Checks how preview bytes become a picture. A sniff tells SVG from other data, prepare yields a
 * bitmap with the document size, and assemble and decode add a rasterizer for SVG. The tests that
 * prepare or decode call ensureGuiApplication first, while the sniff cases work on bytes alone.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "preview/DecodedPreviewImage.h"
#include "support/GuiApplication.h"

namespace {

// The extra text lands straight after the closing quote of the height, so it must bring its own
// leading space. One arg call with three strings fills the markers in a single pass, so a value
// such as 100% is not searched for markers again.
QByteArray svgOfSize(const QString& width, const QString& height, const QString& extra = {}) {
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\"%3>"
               "<rect width=\"100%\" height=\"100%\" fill=\"#336699\"/></svg>")
        .arg(width, height, extra)
        .toUtf8();
}

struct SniffCase {
    QByteArray data;
    bool expected;
};
class IsSVGData : public testing::TestWithParam<SniffCase> {};

TEST_P(IsSVGData, SniffsTheFirstKilobyte) {
    EXPECT_EQ(DecodedPreviewImage::isSVGData(GetParam().data), GetParam().expected);
}

QByteArray longComment() {
    // The comment takes 4 + 1023 + 3 = 1030 bytes, so the svg tag starts past the first 1024 and
    // the sniff must miss it.
    return "<!--" + QByteArray(1030 - 7, 'x') + "-->" + "<svg/>";
}

// A byte order mark, white space, an XML declaration or a doctype may precede the tag; plain text
// may not. The match is case-sensitive, and input that ends before a tag is no SVG.
INSTANTIATE_TEST_SUITE_P(Cases, IsSVGData,
                         testing::Values(SniffCase{"\xEF\xBB\xBF\n<?xml version=\"1.0\"?><svg/>", true},
                                         SniffCase{"<svg/>", true},
                                         SniffCase{" \t\r\n<!DOCTYPE svg><svg/>", true},
                                         SniffCase{longComment(), false}, SniffCase{"<SVG/>", false},
                                         SniffCase{"text <svg/>", false}, SniffCase{"", false},
                                         SniffCase{"  \n ", false}, SniffCase{"\xEF\xBB\xBF", false},
                                         SniffCase{"<html/>", false}));

struct SizeCase {
    const char* width;
    const char* height;
    QSize bitmap;
    QSizeF pixelSize;
};
class PreparedSVG : public testing::TestWithParam<SizeCase> {};

TEST_P(PreparedSVG, PreviewBitmapIsAtMost600PixelsAndNeverEnlarged) {
    plumet::test::ensureGuiApplication();
    const auto prepared = DecodedPreviewImage::prepare(
        svgOfSize(QString::fromUtf8(GetParam().width), QString::fromUtf8(GetParam().height)));
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(prepared->isVector);
    EXPECT_EQ(prepared->image.size(), GetParam().bitmap);
    EXPECT_EQ(prepared->pixelSize, GetParam().pixelSize);
}

// The longer side shrinks to 600 and the other follows: 567 × 600 / 1234 = 275.7, so 276.
// pixelSize keeps the unrounded document size, and 20.5pt counts as 20.5 with no conversion to
// pixels.
INSTANTIATE_TEST_SUITE_P(Cases, PreparedSVG,
                         testing::Values(SizeCase{"3000", "1500", {600, 300}, {3000, 1500}},
                                         SizeCase{"1234", "567", {600, 276}, {1234, 567}},
                                         SizeCase{"200", "100", {200, 100}, {200, 100}},
                                         SizeCase{"20.5pt", "10px", {21, 10}, {20.5, 10}}));

TEST(PreparedSVGSize, FallsBackToTheViewBoxAndRefusesEmptySizes) {
    plumet::test::ensureGuiApplication();
    const auto byViewBox =
        DecodedPreviewImage::prepare(svgOfSize(u"100%"_qs, u"100%"_qs, u" viewBox=\"0 0 40 30\""_qs));
    ASSERT_TRUE(byViewBox);
    EXPECT_EQ(byViewBox->pixelSize, QSizeF(40, 30));
    EXPECT_FALSE(DecodedPreviewImage::prepare(svgOfSize(u"0"_qs, u"100"_qs)));
    // This starts like an SVG but cannot be parsed, so prepare has to refuse it after looking past
    // the opening tag.
    EXPECT_FALSE(DecodedPreviewImage::prepare("<svg this is not xml"));
}

TEST(PreparedRaster, DecodesImageBytesWithoutRasterizer) {
    plumet::test::ensureGuiApplication();
    QImage source(7, 5, QImage::Format_RGB32);
    source.fill(qRgb(10, 200, 30));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(source.save(&buffer, "PNG"));
    const auto prepared = DecodedPreviewImage::prepare(png);
    ASSERT_TRUE(prepared);
    EXPECT_FALSE(prepared->isVector);
    EXPECT_EQ(prepared->pixelSize, QSizeF(7, 5));
    EXPECT_EQ(prepared->image.pixel(3, 3), qRgb(10, 200, 30));
    EXPECT_FALSE(DecodedPreviewImage::prepare("not an image"));
}

TEST(DecodedPreviewImage, DecodeOffTheGuiThreadGivesARasterizerForSVG) {
    plumet::test::ensureGuiApplication();
    QObject context;
    auto future = DecodedPreviewImage::decode(&context, svgOfSize(u"300"_qs, u"200"_qs));
    // qWaitFor keeps the event loop turning, so anything sent back to this thread can arrive
    // during the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30000));
    const auto decoded = future.result();
    ASSERT_TRUE(decoded);
    ASSERT_TRUE(decoded->rasterizer);
    EXPECT_EQ(decoded->rasterizer->documentSize(), QSizeF(300, 200));
    EXPECT_FALSE(decoded->rasterizer->tile());
}

TEST(DecodedPreviewImage, SameSizeResultTakesOverTheLastTileAsStale) {
    plumet::test::ensureGuiApplication();
    const QByteArray first = svgOfSize(u"300"_qs, u"200"_qs);
    auto previous = DecodedPreviewImage::assemble(first, DecodedPreviewImage::prepare(first), std::nullopt);
    ASSERT_TRUE(previous);
    previous->rasterizer->adoptStaleTile(
        VectorTile{QImage(4, 4, QImage::Format_ARGB32_Premultiplied), QRectF(0, 0, 300, 200), 1});
    // The extra attribute changes the bytes but not the size, which shows that a matching size is
    // enough for the tile to pass over.
    const QByteArray same = svgOfSize(u"300"_qs, u"200"_qs, u" class=\"retraced\""_qs);
    const auto next = DecodedPreviewImage::assemble(same, DecodedPreviewImage::prepare(same), previous);
    ASSERT_TRUE(next && next->rasterizer->tile());
    EXPECT_TRUE(next->rasterizer->tileIsStale());
    EXPECT_EQ(next->rasterizer->tile()->documentRect, QRectF(0, 0, 300, 200));

    // One unit of width is enough to drop the old tile.
    const QByteArray other = svgOfSize(u"301"_qs, u"200"_qs);
    const auto resized = DecodedPreviewImage::assemble(other, DecodedPreviewImage::prepare(other), previous);
    ASSERT_TRUE(resized);
    EXPECT_FALSE(resized->rasterizer->tile());
}

}  // namespace
