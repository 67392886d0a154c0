/*
 * Pins the look and the logging names of the shell as exact values. Palettes built with one chosen
 * window colour go into the PL colour functions, and the easing curves are sampled at points
 * between 0 and 1, so a changed token or curve shows up as a number. The logging tests compare
 * category names as C strings and switch the process-wide filter rules to see private text hidden
 * and shown.
 */
#include <gtest/gtest.h>

#include <QPalette>

#include "shell/Log.h"
#include "shell/PL.h"

namespace {

// Only the Window role is replaced, which is enough to steer PL between its light and dark
// colours; the other roles keep their defaults.
QPalette paletteWithWindow(const QColor& window) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

}  // namespace

TEST(DesignTokens, ColoursFollowThePaletteExceptTheSlate) {
    const QPalette light = paletteWithWindow(QColor(236, 236, 236));
    const QPalette dark = paletteWithWindow(QColor(40, 40, 40));
    // The slate takes no palette: the same components in light and dark.
    const QColor slate = PL::slate();
    EXPECT_EQ(std::make_tuple(slate.red(), slate.green(), slate.blue(), slate.alpha()),
              std::make_tuple(29, 35, 45, 255));
    EXPECT_EQ(PL::brandSlateDeep(), slate);
    EXPECT_EQ(PL::statusWarning(light), QColor(0xFF, 0x95, 0x00));
    EXPECT_EQ(PL::statusWarning(dark), QColor(0xFF, 0x9F, 0x0A));
    EXPECT_EQ(PL::statusError(light), QColor(0xFF, 0x3B, 0x30));
    EXPECT_EQ(PL::statusError(dark), QColor(0xFF, 0x45, 0x3A));
    // The border: lightness 128 is light.
    EXPECT_FALSE(PL::isDark(paletteWithWindow(QColor(128, 128, 128))));
    // One step below the border: a grey of 127 already counts as dark, while 128 above does not.
    EXPECT_TRUE(PL::isDark(paletteWithWindow(QColor(127, 127, 127))));
}

TEST(DesignTokens, StandardCurveEasesOut) {
    const QEasingCurve curve = PL::plStandard();
    EXPECT_NEAR(curve.valueForProgress(0.5), 0.685, 0.005);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0), 0.0);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(1), 1.0);
    // A linear curve would give 0.25 here; the curve has to be past 0.375 to count as fast at the
    // start.
    EXPECT_GT(curve.valueForProgress(0.25), 0.25 * 1.5) << "faster at the start";
    EXPECT_EQ(PL::standardDurationMs, 180);
}

TEST(DesignTokens, PanelSpringOvershootsSlightlyAndEndsAtOne) {
    const QEasingCurve curve = PL::plPanel();
    double peak = 0, peakAt = 0;
    // Samples 1001 points, 0.001 apart. The strict comparison keeps the first point that reaches
    // the peak, so a flat top would report its left edge.
    for (int i = 0; i <= 1000; ++i) {
        const double p = i / 1000.0;
        if (curve.valueForProgress(p) > peak) {
            peak = curve.valueForProgress(p);
            peakAt = p;
        }
    }
    EXPECT_NEAR(peak, 1.0063, 0.0005);
    EXPECT_NEAR(peakAt, 0.66, 0.02);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(1), 1.0);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0), 0.0);
    EXPECT_EQ(PL::panelDurationMs, 500);
    EXPECT_EQ(PL::Radius::card, 10);
    EXPECT_EQ(PL::Radius::control, 6);
}

TEST(LogCategories, EachCategoryHasItsOneName) {
    const std::vector<std::pair<const QLoggingCategory*, const char*>> table{
        {&Log::queue(), "plumet.queue"},
        {&Log::vectorizer(), "plumet.vectorizer"},
        {&Log::optimizer(), "plumet.optimizer"},
        {&Log::ui(), "plumet.ui"},
        {&Log::files(), "plumet.files"},
        {&Log::app(), "plumet.app"},
        {&Log::tempDirectoryManager(), "plumet.TempDirectoryManager"},
        {&Log::appRelocator(), "plumet.AppRelocator"},
        {&Log::savePanelHelper(), "kiln.support.SavePanelHelper"},
        {&Log::securityScopedBookmarkManager(), "kiln.support.SecurityScopedBookmarkManager"},
    };
    for (const auto& [category, name] : table) EXPECT_STREQ(category->categoryName(), name);
    // Two calls must give the same object, since the table above holds addresses of what the
    // functions return.
    EXPECT_EQ(&Log::app(), &Log::app());
}

TEST(LogCategories, UnmarkedTextIsPrivateUnlessDebugIsOn) {
    QLoggingCategory::setFilterRules(QStringLiteral("plumet.private.debug=false"));
    EXPECT_EQ(Log::privateText(QStringLiteral("/home/u/secret.png")), QStringLiteral("<private>"));
    QLoggingCategory::setFilterRules(QStringLiteral("plumet.private.debug=true"));
    EXPECT_EQ(Log::privateText(QStringLiteral("/home/u/secret.png")), QStringLiteral("/home/u/secret.png"));
    // Filter rules apply to the whole process, so they are cleared here to keep them from reaching
    // later tests.
    QLoggingCategory::setFilterRules(QString());
}
