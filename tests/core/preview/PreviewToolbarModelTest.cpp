/*
 * Covers the toolbar's texts and enabled states, and the monitor behind the export progress chip.
 * The toolbar model is a set of static functions over an Input value, so a test changes one field
 * and asks again. ExportMonitor does keep state: start hands out a number, reports must carry it,
 * and finish makes that number stale.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "preview/ExportMonitor.h"
#include "preview/PreviewToolbarModel.h"

namespace {

using M = PreviewToolbarModel;

TEST(PreviewToolbarModel, SaveFollowsChangesAndTheWait) {
    M::Input input;
    EXPECT_FALSE(M::saveEnabled(input));
    EXPECT_FALSE(M::saveProminent(input));
    EXPECT_EQ(M::saveHelp(input), QStringLiteral("No changes to save"));
    input.hasChanges = true;
    EXPECT_TRUE(M::saveEnabled(input));
    EXPECT_TRUE(M::saveProminent(input));
    EXPECT_EQ(M::saveHelp(input), QStringLiteral("Save the re-traced SVG (Ctrl+S)"));
    // hasChanges is still true, so this shows that a running save outranks it in the button state
    // and in the help text.
    input.isSaving = true;
    EXPECT_FALSE(M::saveEnabled(input));
    EXPECT_FALSE(M::saveProminent(input));
    EXPECT_EQ(M::saveHelp(input), QStringLiteral("Waiting for the full-resolution trace"));
}

TEST(PreviewToolbarModel, ExportAndInspectorTexts) {
    M::Input input;
    EXPECT_EQ(M::exportHelp(input),
              QStringLiteral("Export as an outline, cut file or layered SVG (Ctrl+Shift+E)"));
    input.isExporting = true;
    EXPECT_FALSE(M::exportEnabled(input));
    EXPECT_EQ(M::exportHelp(input), QStringLiteral("Exporting…"));
    EXPECT_EQ(M::inspectorHelp(), QStringLiteral("Show or hide the inspector (Ctrl+Alt+I)"));
    EXPECT_EQ(M::zoomText(156), QStringLiteral("156%"));
    EXPECT_EQ(M::zoomAccessibleName(80), QStringLiteral("Zoom 80 percent"));
}

TEST(PreviewToolbarModel, SwapAndPickerNeedTheOriginal) {
    M::Input input;
    input.hasOriginal = true;
    // With the original present each mode's segment is enabled, and the swap button depends on the
    // mode being two-sided alone.
    for (const auto mode : PreviewModes::all()) {
        input.mode = mode;
        EXPECT_EQ(M::showsSwap(input), PreviewModes::isTwoSided(mode));
        EXPECT_TRUE(M::segmentEnabled(input, mode));
    }
    input.hasOriginal = false;
    input.mode = PreviewMode::comparison;
    EXPECT_FALSE(M::showsSwap(input));
    // The picker as a whole is disabled without the original even though its svg segment, which
    // needs no original, still reports enabled.
    EXPECT_FALSE(M::pickerEnabled(input));
    EXPECT_FALSE(M::segmentEnabled(input, PreviewMode::original));
    EXPECT_TRUE(M::segmentEnabled(input, PreviewMode::svg));
}

TEST(ExportMonitor, StartsResetsAndDropsReportsOfAFinishedExport) {
    ExportMonitor monitor;
    QSignalSpy profile(&monitor, &ExportMonitor::profileChanged);
    QSignalSpy fraction(&monitor, &ExportMonitor::fractionChanged);
    EXPECT_EQ(monitor.chipText(), QString());
    const quint64 first = monitor.start(ExportProfile::outline);
    EXPECT_EQ(profile.count(), 1);
    EXPECT_EQ(fraction.count(), 0);  // already 0
    monitor.report(first, 0.424);
    // 0.424 is shown as 42%. The same report again is no change, so the signal count stays at 1.
    EXPECT_EQ(monitor.chipText(), QStringLiteral("Exporting Outline… 42%"));
    monitor.report(first, 0.424);
    EXPECT_EQ(fraction.count(), 1);
    monitor.finish();
    EXPECT_EQ(monitor.profile(), std::nullopt);
    EXPECT_EQ(monitor.fraction(), 0);
    monitor.report(first, 0.9);  // late: its export is over
    EXPECT_EQ(monitor.fraction(), 0);

    // The new number differs from the first one, so the late 0.7 cannot move the new export's
    // progress.
    const quint64 second = monitor.start(ExportProfile::standard);
    monitor.report(first, 0.7);  // a report of the earlier export
    EXPECT_EQ(monitor.fraction(), 0);
    // At fraction 0 this chip carries no percentage.
    EXPECT_EQ(monitor.chipText(), QStringLiteral("Exporting…"));
    // Fractions above 1 are clamped, so 1.5 is kept as 1.
    monitor.report(second, 1.5);
    EXPECT_EQ(monitor.fraction(), 1);
}

}  // namespace
