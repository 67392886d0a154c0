/*
 * Pins the SVG text of the placeholder drawing and checks that a trace returns the same drawing.
 * The static document builder is tested on its own first, from a size, a black-and-white flag and
 * a number of decimals. The engine tests then compare the trace output with that builder byte for
 * byte, so they cover only how input, settings, quality and cancellation are read.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "settings/ConversionSettings.h"
#include "trace/engines/PlaceholderTraceEngine.h"
#include "trace/errors/CancellationError.h"

namespace {

// Returns the first capture group of every match in document order, duplicates kept. The pattern
// needs a group: without one each entry would be a null string.
QStringList matches(const QByteArray& svg, const char* pattern) {
    QStringList found;
    auto it = QRegularExpression(QString::fromUtf8(pattern)).globalMatch(QString::fromUtf8(svg));
    while (it.hasNext()) found << it.next().captured(1);
    return found;
}

}  // namespace

TEST(PlaceholderTraceEngine, LayerColours) {
    const char* expected[] = {"CC3D3D", "AFCC3D", "3DCC76", "3D76CC", "AF3DCC"};
    for (int i = 0; i < 5; ++i) {
        const auto rgb = PlaceholderTraceEngine::layerColor(i / 5.0);
        EXPECT_EQ(QStringLiteral("%1%2%3")
                      .arg(rgb[0], 2, 16, QLatin1Char('0'))
                      .arg(rgb[1], 2, 16, QLatin1Char('0'))
                      .arg(rgb[2], 2, 16, QLatin1Char('0'))
                      .toUpper(),
                  QString::fromUtf8(expected[i]));
    }
}

TEST(PlaceholderTraceEngine, ColourDocument) {
    const QByteArray svg = PlaceholderTraceEngine::document(640, 480, false, 2);
    EXPECT_TRUE(svg.startsWith(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
        "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"480\" "
        "viewBox=\"0 0 640 480\">\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"#f0f0f0\"/><g id=\"layer0\">\n"
        "<path d=\"M 50.00 50.00 C 150.00 50.00, 250.00 50.00, 350.00 100.00 L 350.00 200.00 L 50.00 150.00 "
        "Z\" "
        "fill=\"#CC3D3D\" stroke=\"none\"/>\n"));
    EXPECT_TRUE(svg.endsWith("</g>\n</svg>\n"));
    EXPECT_EQ(matches(svg, "<g id=\"(layer\\d)\">"),
              (QStringList{QStringLiteral("layer0"), QStringLiteral("layer1"), QStringLiteral("layer2"),
                           QStringLiteral("layer3"), QStringLiteral("layer4")}));
    // Five layers of three paths make 15. The background rectangle is not counted, as its fill is
    // lowercase and no stroke follows it.
    EXPECT_EQ(matches(svg, "fill=\"(#[0-9A-F]{6})\" stroke").size(), 15);
    EXPECT_EQ(svg.count("</g>\n"), 5);
}

TEST(PlaceholderTraceEngine, BlackAndWhiteDocument) {
    const QByteArray svg = PlaceholderTraceEngine::document(10, 20, true, 0);
    EXPECT_EQ(matches(svg, "<g id=\"(layer\\d)\">"),
              (QStringList{QStringLiteral("layer0"), QStringLiteral("layer1")}));
    EXPECT_EQ(matches(svg, "fill=\"(#[0-9a-f]{6})\" stroke"),
              (QStringList{QStringLiteral("#000000"), QStringLiteral("#000000"), QStringLiteral("#000000"),
                           QStringLiteral("#ffffff"), QStringLiteral("#ffffff"), QStringLiteral("#ffffff")}));
    // The space before d keeps the id attributes of the groups from matching.
    const QStringList paths = matches(svg, " d=\"([^\"]*)\"");
    ASSERT_EQ(paths.size(), 6);
    // Index 3 is the first path of the second layer. Its start at (70, 90) lies outside a 10 by 20
    // picture: the shapes are not shrunk to fit.
    EXPECT_TRUE(paths[3].startsWith(QStringLiteral("M 70 90 C 170 90, 270 120"))) << paths[3].toStdString();
}

TEST(PlaceholderTraceEngine, TraceDrawsForTheInputAndSettings) {
    PlaceholderTraceEngine engine;
    const TraceInput input(QByteArray(qsizetype(30) * 20 * 4, '\0'), 30, 20, false);
    ConversionSettings settings = ConversionSettings::defaults();
    settings.clustering = ConversionSettings::Clustering::blackAndWhite;
    settings.pathPrecision = 1;
    // Proxy quality must not change the drawn size, which stays the 30 by 20 of the input.
    const QByteArray svg = engine.trace(input, settings, TraceQuality::proxy(10), CancelToken());
    EXPECT_EQ(svg, PlaceholderTraceEngine::document(30, 20, true, 1));
    EXPECT_EQ(engine.stats(input, TraceQuality::full()), std::nullopt);
    engine.release(input.id());

    // The same input is traced again after its release, so a release must not make it unusable.
    settings.clustering = ConversionSettings::Clustering::watershed;
    EXPECT_EQ(engine.trace(input, settings, TraceQuality::full(), CancelToken()),
              PlaceholderTraceEngine::document(30, 20, false, 1));
}

TEST(PlaceholderTraceEngine, CancelledTraceFails) {
    PlaceholderTraceEngine engine;
    CancelToken cancel;
    // Cancelled before the trace starts, so even a single pixel must end in the exception and not
    // in a document.
    cancel.cancel();
    const TraceInput input(QByteArray(4, '\0'), 1, 1, false);
    EXPECT_THROW(engine.trace(input, ConversionSettings::defaults(), TraceQuality::full(), cancel),
                 CancellationError);
}
