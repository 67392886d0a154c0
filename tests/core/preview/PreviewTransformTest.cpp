/*
 * Exercises the zoom and pan model of the preview. The stored zoom is relative to the fit scale,
 * and limits apply to their product, the effective scale. Zooming either works about the view's
 * centre or keeps a given point in place by correcting the pan. Setters signal only real changes,
 * which the spies count.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <limits>

#include "preview/PreviewTransform.h"

namespace {

// The scale from picture units to view points; 1 means actual size.
double effectiveScale(const PreviewTransform& t) {
    return t.fitScale() * t.zoom();
}

struct ToolbarStep {
    double fitScale;
    double zoom;
    double factor;
    double expectedScale;
};

class PreviewTransformToolbarStep : public testing::TestWithParam<ToolbarStep> {};

TEST_P(PreviewTransformToolbarStep, ClampsTheEffectiveScale) {
    const ToolbarStep c = GetParam();
    PreviewTransform t;
    t.setFitScale(c.fitScale);
    t.setZoom(c.zoom);
    t.zoomBy(c.factor);
    EXPECT_NEAR(effectiveScale(t), c.expectedScale, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewTransformToolbarStep,
                         testing::Values(ToolbarStep{1, 40, 2, 64}, ToolbarStep{1, 0.06, 0.5, 0.05},
                                         ToolbarStep{0.5, 2, 2, 2}, ToolbarStep{1, 1, 1e9, 64},
                                         ToolbarStep{1, 1, std::numeric_limits<double>::quiet_NaN(), 0.05}));

TEST(PreviewTransform, StepAtTheLimitChangesAndNotifiesNothing) {
    PreviewTransform t;
    t.setZoom(64);
    // The pan is non-zero so that a step which scaled it despite the unchanged zoom would be
    // noticed.
    t.setPan(QSizeF(10, 20));
    QSignalSpy zoomSpy(&t, &PreviewTransform::zoomChanged);
    QSignalSpy panSpy(&t, &PreviewTransform::panChanged);
    t.zoomBy(2);
    EXPECT_EQ(t.zoom(), 64);
    EXPECT_EQ(zoomSpy.count(), 0);
    EXPECT_EQ(panSpy.count(), 0);
}

TEST(PreviewTransform, ToolbarStepScalesPanAboutTheCentre) {
    PreviewTransform t;
    t.setFitScale(0.5);
    t.setPan(QSizeF(10, -20));
    t.zoomBy(2);
    EXPECT_DOUBLE_EQ(t.zoom(), 2);
    EXPECT_EQ(t.pan(), QSizeF(20, -40));
}

TEST(PreviewTransform, ToolbarStepWithoutFitScaleDoesNothing) {
    PreviewTransform t;
    // With fit 0 the effective scale is 0 at every zoom, so a factor has nothing to act on.
    t.setFitScale(0);
    t.zoomBy(2);
    EXPECT_EQ(t.zoom(), 1);
}

TEST(PreviewTransform, EqualWritesAreSilent) {
    PreviewTransform t;
    QSignalSpy zoomSpy(&t, &PreviewTransform::zoomChanged);
    QSignalSpy panSpy(&t, &PreviewTransform::panChanged);
    QSignalSpy fitSpy(&t, &PreviewTransform::fitScaleChanged);
    // These are the values a new transform starts with.
    t.setZoom(1);
    t.setPan(QSizeF(0, 0));
    t.setFitScale(1);
    EXPECT_EQ(zoomSpy.count() + panSpy.count() + fitSpy.count(), 0);
    t.setPan(QSizeF(0, 1));
    EXPECT_EQ(panSpy.count(), 1);
}

TEST(PreviewTransform, ZoomAboutAnchorKeepsThePointUnderIt) {
    // View 800×600, picture 1600×1200 (fit 0.5), factor 2 about (200, 150).
    PreviewTransform t;
    t.zoomBy(2, QPointF(200, 150), QSizeF(800, 600), QSizeF(1600, 1200));
    EXPECT_DOUBLE_EQ(t.zoom(), 2);
    // The anchor lies (-200, -150) from the centre (400, 300). Doubling would move its point to
    // (-400, -300), so the pan must add (200, 150).
    EXPECT_EQ(t.pan(), QSizeF(200, 150));
}

TEST(PreviewTransform, ZoomAboutTheCentreKeepsPanZero) {
    PreviewTransform t;
    t.zoomBy(3, QPointF(400, 300), QSizeF(800, 600), QSizeF(1600, 1200));
    EXPECT_DOUBLE_EQ(t.zoom(), 3);
    EXPECT_EQ(t.pan(), QSizeF(0, 0));
}

TEST(PreviewTransform, ZoomAboutAnchorWithEmptyViewUsesFitOne) {
    PreviewTransform t;
    t.zoomBy(2, QPointF(10, 10), QSizeF(0, 0), QSizeF(100, 100));
    EXPECT_DOUBLE_EQ(t.zoom(), 2);  // fit 1: effective scale 2
    // The centre of an empty view is (0, 0), so the anchor is offset by (10, 10) and doubling
    // needs a pan of (-10, -10).
    EXPECT_EQ(t.pan(), QSizeF(-10, -10));
}

TEST(PreviewTransform, SmartZoomTogglesBetweenFitAndActualSize) {
    // Fit 0.5; the picture point (200, 200) is under the click both times.
    const QSizeF view(800, 600), picture(1600, 1200);
    PreviewTransform t;
    t.smartZoom(QPointF(100, 100), view, picture);
    EXPECT_DOUBLE_EQ(t.zoom(), 2);
    // The click is (-300, -200) from the centre and the scale doubles, which takes a pan of (300,
    // 200). The second click halves the scale about the same point and so returns the pan to zero.
    EXPECT_EQ(t.pan(), QSizeF(300, 200));
    t.smartZoom(QPointF(100, 100), view, picture);
    EXPECT_DOUBLE_EQ(t.zoom(), 1);
    EXPECT_EQ(t.pan(), QSizeF(0, 0));
}

TEST(PreviewTransform, ZoomPercentRoundsHalfAwayFromZero) {
    PreviewTransform t;
    t.setFitScale(0.125);
    // 12.5 goes up to 13; rounding half to even would give 12.
    EXPECT_EQ(t.zoomPercent(), 13);
    t.setFitScale(0.3333);
    EXPECT_EQ(t.zoomPercent(), 33);
}

TEST(PreviewTransform, IsAtFitNeedsZeroPan) {
    PreviewTransform t;
    // The zoom has a small tolerance, so 1.00005 still counts as fit; the pan gets none that would
    // cover 0.1.
    t.setZoom(1.00005);
    EXPECT_TRUE(t.isAtFit());
    t.setPan(QSizeF(0.1, 0));
    EXPECT_FALSE(t.isAtFit());
}

TEST(PreviewTransform, ActualSizeAndFit) {
    PreviewTransform t;
    t.setFitScale(0.25);
    t.setPan(QSizeF(5, 5));
    t.showActualSize();
    // Actual size is 1 / 0.25 = 4. With a fit scale of 0, further down, no such quotient exists
    // and the zoom stays 1.
    EXPECT_DOUBLE_EQ(t.zoom(), 4);
    EXPECT_EQ(t.pan(), QSizeF(0, 0));
    t.resetToFit();
    EXPECT_TRUE(t.isAtFit());
    t.setFitScale(0);
    t.showActualSize();
    EXPECT_DOUBLE_EQ(t.zoom(), 1);
}

}  // namespace
