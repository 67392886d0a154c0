/*
 * Checks the thumbnail generator on SVGs built in memory and a file-size helper on a temporary
 * file. A readable drawing is scaled down to fit a square, unreadable bytes yield a drawn
 * placeholder, and an empty optional comes back when a side would be shorter than one pixel. The
 * fixture prepares the GUI application before each thumbnail test, while the file-size test runs
 * without it.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/GuiApplication.h"
#include "trace/svg/SVGThumbnailGenerator.h"

namespace {

// %1 and %2 each occur twice and arg replaces every occurrence of its marker, so the red rectangle
// covers the whole drawing.
QByteArray redSvg(int width, int height) {
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
               "<rect width=\"%1\" height=\"%2\" fill=\"#ff0000\"/></svg>")
        .arg(width)
        .arg(height)
        .toUtf8();
}

int darkPixels(const QImage& image, const QRect& area) {
    int count = 0;
    // QRect's bottom and right are the last row and column inside it, hence the inclusive bounds.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 160 && qAlpha(image.pixel(x, y)) > 200) ++count;
    return count;
}

}  // namespace

class SVGThumbnail : public testing::Test {
protected:
    void SetUp() override { plumet::test::ensureGuiApplication(); }
};

TEST_F(SVGThumbnail, FitsTheSquareWithoutEnlarging) {
    struct Case {
        int width, height;
        double size;
        int expectWidth, expectHeight;
    };
    // 300 x 900 shrinks by 100/900 to 33.3 x 100, which gives 33 whole pixels; 40 x 20 already
    // fits and keeps its size.
    const Case cases[] = {{1000, 500, 100, 100, 50}, {40, 20, 100, 40, 20}, {300, 900, 100, 33, 100}};
    for (const Case& c : cases) {
        const auto image = SVGThumbnailGenerator::thumbnail(redSvg(c.width, c.height), c.size);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), QSize(c.expectWidth, c.expectHeight));
        EXPECT_EQ(QColor(image->pixel(image->width() / 2, image->height() / 2)), QColor(255, 0, 0));
    }
}

TEST_F(SVGThumbnail, GarbageGivesThePlaceholder) {
    const auto image = SVGThumbnailGenerator::thumbnail(
        QByteArray::fromHex("0102") + QByteArray(" not an image at all"), 100);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(100, 100));
    EXPECT_EQ(QColor(image->pixel(10, 50)), QColor(242, 242, 242));  // grey 0.95 fill
    EXPECT_LT(qGray(image->pixel(50, 0)), 242);                      // the outline
    EXPECT_LT(qAlpha(image->pixel(0, 0)), 255);                      // a rounded corner
    EXPECT_GT(darkPixels(*image, QRect(25, 35, 50, 30)), 20);        // the "SVG" label
    EXPECT_EQ(darkPixels(*image, QRect(5, 5, 15, 15)), 0);
}

TEST_F(SVGThumbnail, NothingWhenNoBitmapFits) {
    EXPECT_FALSE(SVGThumbnailGenerator::thumbnail(QByteArray("garbage"), 0.5).has_value());
    EXPECT_FALSE(SVGThumbnailGenerator::thumbnail(redSvg(1000, 1), 100).has_value());  // 100 x 0.1
}

TEST(FileSize, ReadsTheSizeOrNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.svg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    EXPECT_EQ(fileSize(path), 5);
    EXPECT_EQ(fileSize(dir.filePath(QStringLiteral("none"))), std::nullopt);
}
