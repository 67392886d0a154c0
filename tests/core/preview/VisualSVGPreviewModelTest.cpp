/*
 * Checks the model behind the window that compares an original picture with its traced SVG. Each
 * test builds its inputs, lets the model load them asynchronously where pictures matter, and reads
 * back the mode, pane titles, subtitle and path counts. Texts depend on the current locale, so
 * tests of formatted numbers set one for a scope. Settings are isolated per test, so a stored
 * choice can't leak from one to another.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include "core/IsolatedSettings.h"
#include "preview/PreviewTransform.h"
#include "preview/VisualSVGPreviewModel.h"
#include "support/GuiApplication.h"
#include "support/LocaleScope.h"

namespace {

// Two paths at 320 by 200. The path counts and SVG dimensions expected below come from this text.
const QByteArray kModelSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"320\" height=\"200\">"
    "<path d=\"M0 0H10V10Z\" fill=\"#ff0000\"/><path d=\"M5 5H20V20Z\" fill=\"#00ff00\"/></svg>";

// Makes a real encoded picture, so the model has to decode it and take the pixel size from the
// result.
QByteArray pngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The sizes are stated, not measured: 2,400,000 bytes shows up as 2.4 MB however short the SVG
// text is. The size of the original stays unset unless a test fills it in.
PreviewInputs inputs(std::optional<QByteArray> original) {
    PreviewInputs in;
    in.fileName = QStringLiteral("logo.svg");
    in.originalImageData = std::move(original);
    in.originalURL = QUrl::fromLocalFile(QStringLiteral("/pictures/logo.png"));
    in.svgFileSize = 2'400'000;
    in.presetUsed = QStringLiteral("Balanced");
    in.openingSVGData = kModelSvg;
    return in;
}

// Loading finishes through the event loop, so waiting has to keep it running. The helper returns
// void because ASSERT_TRUE needs that.
void load(VisualSVGPreviewModel& model) {
    model.loadPreview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isLoaded(); }, 30000));
}

// One path takes the singular, while zero and an unknown count give no text at all. The inner
// block ends the English scope before the German one starts; there the grouping mark changes but
// the word stays English.
TEST(VisualSVGPreviewModel, PathCountTextIsGroupedInTheUsersLocale) {
    {
        LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(VisualSVGPreviewModel::pathCountText(1), QStringLiteral("1 path"));
        EXPECT_EQ(VisualSVGPreviewModel::pathCountText(1234), QStringLiteral("1,234 paths"));
        EXPECT_EQ(VisualSVGPreviewModel::pathCountText(0), std::nullopt);
        EXPECT_EQ(VisualSVGPreviewModel::pathCountText(std::nullopt), std::nullopt);
    }
    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(VisualSVGPreviewModel::pathCountText(1234), QStringLiteral("1.234 paths"));
}

// The subtitle takes its dimensions from the original (1600 by 1000), not from the SVG, and counts
// megabytes in millions of bytes.
TEST(VisualSVGPreviewModel, LoadsBothPicturesAndMeasuresTheOpeningSVG) {
    plumet::test::ensureGuiApplication();
    IsolatedSettings settings;
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    auto in = inputs(pngBytes(1600, 1000));
    in.originalFileSize = 1'000'000;
    VisualSVGPreviewModel model(in);
    load(model);
    ASSERT_TRUE(model.originalImage() && model.svgImage());
    EXPECT_EQ(model.previewMode(), PreviewMode::comparison);
    EXPECT_EQ(model.svgImage()->pixelSize, QSizeF(320, 200));
    EXPECT_EQ(model.currentMetrics()->pathCount, 2);
    EXPECT_EQ(model.currentPreset(), QStringLiteral("Balanced"));
    EXPECT_EQ(model.windowSubtitle(),
              QStringLiteral("1,600 \u00d7 1,000 \u00b7 1 MB \u2192 2.4 MB \u00b7 2 paths \u00b7 Balanced"));
    {
        // The model was loaded under the English locale, so this shows that the subtitle is
        // formatted when it is asked for and not kept from loading.
        LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(
            model.windowSubtitle(),
            QStringLiteral("1.600 \u00d7 1.000 \u00b7 1 MB \u2192 2,4 MB \u00b7 2 paths \u00b7 Balanced"));
    }
    EXPECT_EQ(model.originalPane().fileName, QStringLiteral("logo.png"));
    EXPECT_EQ(model.originalPane().title(), QStringLiteral("Original \u2014 1 MB"));
    EXPECT_EQ(model.svgPane().title(), QStringLiteral("SVG \u2014 2.4 MB"));
    EXPECT_EQ(model.svgPane().detail, QStringLiteral("2 paths"));
    EXPECT_EQ(model.leadingPane()->label, QStringLiteral("Original"));
    // Flipping swaps which pane leads; the panes themselves keep their labels.
    model.setFlipped(true);
    EXPECT_EQ(model.leadingPane()->label, QStringLiteral("SVG"));
    EXPECT_EQ(model.trailingPane()->label, QStringLiteral("Original"));
}

TEST(VisualSVGPreviewModel, WithoutAReadableOriginalOnlyTheSVGMode) {
    plumet::test::ensureGuiApplication();
    IsolatedSettings settings;
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    // Missing bytes and bytes that do not decode must lead to the same state.
    for (const auto& original : {std::optional<QByteArray>(), std::optional<QByteArray>("not an image")}) {
        VisualSVGPreviewModel model(inputs(original));
        load(model);
        EXPECT_FALSE(model.originalImage());
        EXPECT_EQ(model.previewMode(), PreviewMode::svg);
        // A mode that needs the original is refused, and the model stays with the SVG alone.
        model.setPreviewMode(PreviewMode::sideBySide);
        EXPECT_EQ(model.previewMode(), PreviewMode::svg);
        EXPECT_EQ(model.windowSubtitle(),
                  QStringLiteral("320 \u00d7 200 \u00b7 2.4 MB \u00b7 2 paths \u00b7 Balanced"));
        EXPECT_FALSE(model.leadingPane());
        // The Info tab's Dimensions fall back to the SVG's size too.
        EXPECT_EQ(model.traceInfo().sourcePixelSize, QSizeF(320, 200));
    }
}

// The badge appears once a proxy size is set. Toggling the inspector writes the choice to the
// settings and signals once.
TEST(VisualSVGPreviewModel, ProxyBadgeAndInspectorSetting) {
    plumet::test::ensureGuiApplication();
    IsolatedSettings settings;
    VisualSVGPreviewModel model(inputs(std::nullopt));
    EXPECT_FALSE(model.proxyBadgeText());
    model.setProxySize(1024);
    EXPECT_EQ(model.svgPane().badge, QStringLiteral("Preview at 1024 px"));
    EXPECT_FALSE(model.showInspector());
    QSignalSpy spy(&model, &VisualSVGPreviewModel::showInspectorChanged);
    model.toggleInspector();
    EXPECT_TRUE(settings.store().boolValue(QStringLiteral("previewInspectorVisible")));
    EXPECT_EQ(spy.count(), 1);
}

// The bytes ff and fe occur in no valid UTF-8 text, so the copy must leave the clipboard alone.
// The text put there beforehand makes that visible.
TEST(VisualSVGPreviewModel, CopiesOnlyUTF8Text) {
    plumet::test::ensureGuiApplication();
    IsolatedSettings settings;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    auto in = inputs(std::nullopt);
    in.openingSVGData = QByteArray("<svg>\xff\xfe</svg>");
    VisualSVGPreviewModel broken(in);
    broken.copySVG();
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
    VisualSVGPreviewModel model(inputs(std::nullopt));
    model.copySVG();
    EXPECT_EQ(clipboard->text(), QString::fromUtf8(kModelSvg));
}

// The replaced opener records the URL, so no other application starts. The name is compared by its
// ending, which leaves room for a prefix that keeps temporary files apart.
TEST(VisualSVGPreviewModel, OpensATemporaryCopyNamedAfterTheFile) {
    plumet::test::ensureGuiApplication();
    IsolatedSettings settings;
    VisualSVGPreviewModel model(inputs(std::nullopt));
    QList<QUrl> opened;
    model.urlOpener = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    model.openInDefaultApp();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].fileName().endsWith(QStringLiteral("logo.svg")));
    QFile file(opened[0].toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kModelSvg);
    // The copy outlives the call because another application would read it, so the test deletes
    // it.
    file.remove();
}

}  // namespace
