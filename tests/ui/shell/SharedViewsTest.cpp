/*
 * Renders small shared widgets without putting them on the screen and checks sizes and single
 * pixels. Sample points are chosen inside cells or at the centre of a shape, away from edges where
 * colours mix. When a screenshot folder is set, the second test also saves a picture of the
 * widgets in a row.
 */
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QPalette>

#include "shell/views/Checkerboard.h"
#include "shell/views/CheckeredThumbnailBackground.h"
#include "shell/views/ChipLabel.h"
#include "shell/views/StatusDot.h"
#include "ui/Shots.h"
#include "ui/WidgetApplication.h"

namespace {

QImage render(QWidget& widget) {
    // Must be set before show(), which then polishes and lays out the widget without a window
    // appearing.
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

TEST(SharedViews, CheckerboardShadesCellsWhoseRowPlusColumnIsEven) {
    plumet::test::ensureWidgetApplication();
    Checkerboard board(10);
    QPalette palette = board.palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Window, Qt::white);
    board.setPalette(palette);
    board.setAutoFillBackground(true);
    // With squares of 10, a side of 25 gives two full cells and a third of 5 pixels.
    board.resize(25, 25);
    const QImage image = render(board);
    // White under black at 5 %, and at 5 % then 10 % in the shaded cells.
    const int base = image.pixelColor(15, 5).red();
    const int shaded = image.pixelColor(5, 5).red();
    // 255 × 0.95 is about 242, and 242 × 0.90 about 218; the tolerance of 2 absorbs rounding.
    EXPECT_NEAR(base, 242, 2);
    EXPECT_NEAR(shaded, 218, 2);
    EXPECT_EQ(image.pixelColor(15, 15).red(), shaded);
    // Pixel 22 lies in row 2, column 2; the sum 4 is even, so the cell is shaded.
    EXPECT_EQ(image.pixelColor(22, 22).red(), shaded) << "a partial last cell is drawn";
    EXPECT_EQ(image.pixelColor(5, 15).red(), base);
    EXPECT_EQ(CheckeredThumbnailBackground().square(), 6);
}

TEST(SharedViews, StatusDotAndChipDrawTheirColours) {
    plumet::test::ensureWidgetApplication();
    StatusDot dot(QColor(255, 0, 0));
    EXPECT_EQ(dot.size(), QSize(7, 7));
    const QImage image = render(dot);
    // Pixel (3, 3) is the centre of the 7 by 7 dot, so edge smoothing does not dilute the colour.
    EXPECT_EQ(image.pixelColor(3, 3), QColor(255, 0, 0));

    ChipLabel plain(QStringLiteral("Balanced"));
    ChipLabel tinted(QStringLiteral("Balanced"), true);
    // Tinting must not change the space a chip takes in a layout.
    EXPECT_EQ(plain.sizeHint(), tinted.sizeHint());
    EXPECT_GT(plain.sizeHint().width(), 14);
    EXPECT_EQ(plain.accessibleName(), QStringLiteral("Balanced"));

    // Where screenshots go (PLUMET_SHOTS_DIR), the chips side by side.
    if (const QString folder = plumet::test::shotsFolder(); !folder.isEmpty()) {
        QWidget row;
        // The layout makes the added widgets children of the row, which deletes them when it goes
        // out of scope.
        auto* layout = new QHBoxLayout(&row);
        layout->addWidget(new ChipLabel(QStringLiteral("Balanced"), false));
        layout->addWidget(new ChipLabel(QStringLiteral("Optimized"), true));
        layout->addWidget(new StatusDot(QColor(255, 149, 0)));
        auto* board = new CheckeredThumbnailBackground;
        board->setFixedSize(48, 48);
        layout->addWidget(board);
        render(row).save(folder + QStringLiteral("/shared-views.png"));
    }
}
