/*
 * Checks the arithmetic behind moving around a zoomed picture and sizing its window. The minimap
 * functions are static: they take the picture size, view size, zoom and pan, and return a
 * thumbnail with a marker, or write a new pan into a PreviewTransform. The sizer works in two
 * steps, first an ideal content size from the picture, then a cap from the screen. Only the sizer
 * object keeps state, which makes its result available once.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "preview/PreviewMinimapGeometry.h"
#include "preview/PreviewTransform.h"
#include "preview/PreviewWindowSizer.h"

namespace {

TEST(PreviewMinimap, ShownOnlyBeyondFit) {
    EXPECT_FALSE(PreviewMinimapGeometry::isShown(1));
    EXPECT_FALSE(PreviewMinimapGeometry::isShown(1.001));
    // The limit is exclusive: 1.001 still counts as fit.
    EXPECT_TRUE(PreviewMinimapGeometry::isShown(1.0011));
}

TEST(PreviewMinimap, ThumbnailAndVisiblePartOfAZoomedPicture) {
    // Fit is 800/1600 = 0.5, so zoom 2 shows the picture at scale 1 and 800×600 of it is visible,
    // centred at (400, 300). The thumbnail scale is 150/1600 = 0.09375, and the marker is the
    // visible part times that.
    const auto g = PreviewMinimapGeometry::make(QSizeF(1600, 1200), QSizeF(800, 600), 2, QSizeF(0, 0));
    EXPECT_EQ(g.thumbnailSize, QSizeF(150, 112.5));
    EXPECT_DOUBLE_EQ(g.thumbnailScale, 0.09375);
    EXPECT_EQ(g.visible, QRectF(400, 300, 800, 600));
    EXPECT_EQ(g.marker, QRectF(37.5, 28.125, 75, 56.25));
}

TEST(PreviewMinimap, MarkerNeverShrinksBelowThreePoints) {
    // Deep zoom: the visible part is far smaller than 3 / s units.
    const auto g = PreviewMinimapGeometry::make(QSizeF(1600, 1200), QSizeF(800, 600), 1000, QSizeF(0, 0));
    EXPECT_LT(g.visible.width() * g.thumbnailScale, 3);
    EXPECT_EQ(g.marker.size(), QSizeF(3, 3));
    // The offset keeps the uncorrected place.
    EXPECT_DOUBLE_EQ(g.marker.x(), g.visible.x() * g.thumbnailScale);
}

TEST(PreviewMinimap, PressCentresThePointUnderThePointer) {
    PreviewTransform t;
    t.setZoom(2);
    PreviewMinimapGeometry::centre(t, QPointF(0, 0), QSizeF(1600, 1200), QSizeF(800, 600));
    EXPECT_EQ(t.pan(), QSizeF(800, 600));
    // Outside the thumbnail the view moves beyond the picture's edge.
    PreviewMinimapGeometry::centre(t, QPointF(-15, 0), QSizeF(1600, 1200), QSizeF(800, 600));
    // 15 thumbnail points left of the edge are 15 / 0.09375 = 160 picture units, so the pan grows
    // from 800 to 960.
    EXPECT_EQ(t.pan(), QSizeF(960, 600));
}

TEST(PreviewMinimap, AnEmptyPictureHasNoThumbnailAndIgnoresPresses) {
    const auto g = PreviewMinimapGeometry::make(QSizeF(1600, 0), QSizeF(800, 600), 2, QSizeF(0, 0));
    EXPECT_EQ(g.thumbnailSize, QSizeF(0, 0));
    PreviewTransform t;
    t.setZoom(2);
    QSignalSpy pan(&t, &PreviewTransform::panChanged);
    PreviewMinimapGeometry::centre(t, QPointF(10, 10), QSizeF(1600, 0), QSizeF(800, 600));
    EXPECT_EQ(pan.count(), 0);
}

struct IdealCase {
    QSizeF picture;
    QSizeF expected;
};

class PreviewWindowIdealSize : public testing::TestWithParam<IdealCase> {};

TEST_P(PreviewWindowIdealSize, FitsTheLongerSideThenReachesTheMinimum) {
    EXPECT_EQ(PreviewWindowSizer::idealContentSize(GetParam().picture), GetParam().expected);
}

// 4000×3000 shrinks to a longer side of 1500, while 1000×1000 is not enlarged to it. The 800×600
// minimum then scales both sides: 100×1000 grows eightfold to 800×8000, beyond 1500. A picture
// with a zero side gets the minimum itself.
INSTANTIATE_TEST_SUITE_P(Cases, PreviewWindowIdealSize,
                         testing::Values(IdealCase{{0, 500}, {800, 600}}, IdealCase{{400, 300}, {800, 600}},
                                         IdealCase{{4000, 3000}, {1500, 1125}},
                                         IdealCase{{1000, 1000}, {1000, 1000}},
                                         IdealCase{{100, 1000}, {800, 8000}},
                                         IdealCase{{1501, 10}, {90060, 600}}));

TEST(PreviewWindowSizer, CapsByTheScreenLessItsMargins) {
    // The margins are 80 across and 120 down: 1440 - 80 = 1360 and 875 - 120 = 755.
    EXPECT_EQ(PreviewWindowSizer::cappedSize({1500, 1125}, QSizeF(1440, 875)), QSizeF(1360, 755));
    EXPECT_EQ(PreviewWindowSizer::cappedSize({800, 600}, QSizeF(1440, 875)), QSizeF(800, 600));
    // Without a screen the content size stands in for it.
    EXPECT_EQ(PreviewWindowSizer::cappedSize({800, 600}, std::nullopt), QSizeF(720, 480));
}

TEST(PreviewWindowSizer, AppliesOnceTheWindowExistsAndNeverAgain) {
    PreviewWindowSizer sizer;
    // A call without a content size or without a window must not use up the single application.
    EXPECT_EQ(sizer.applyIfNeeded(std::nullopt, true, QSizeF(1440, 875)), std::nullopt);
    EXPECT_EQ(sizer.applyIfNeeded(QSizeF(1500, 1125), false, QSizeF(1440, 875)), std::nullopt);
    EXPECT_FALSE(sizer.didApply());
    EXPECT_EQ(sizer.applyIfNeeded(QSizeF(1500, 1125), true, QSizeF(1440, 875)), QSizeF(1360, 755));
    EXPECT_TRUE(sizer.didApply());
    EXPECT_EQ(sizer.applyIfNeeded(QSizeF(900, 700), true, QSizeF(1440, 875)), std::nullopt);
}

}  // namespace
