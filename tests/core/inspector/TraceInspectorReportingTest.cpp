/*
 * Drives a TraceInspector through a fixture that collects its reports, and checks which settings
 * changes are sent on and under what kind: seeded, editing or committed. A preset and optional
 * opening settings go in first, seed() then picks the baseline and sends the first report, and
 * later edits, slider drags and preset choices are compared with the last report before another
 * goes out. Reported settings are the inspector's own settings with the colour reduction taken
 * from the settings store, so a store write can cause a report too. Timings of finished traces
 * decide how a refit drag is reported.
 */
#include <gtest/gtest.h>

#include "core/inspector/InspectorFixture.h"
#include "settings/PresetManager.h"

using namespace Qt::StringLiterals;

using CS = ConversionSettings;

namespace {

using Fixture = InspectorFixture;

// Works on its own copy of the settings, so a caller can pass inspector.settings() and hand the
// result back as one changed value.
CS withSpeckle(CS settings, qint64 speckle) {
    settings.filterSpeckle = speckle;
    return settings;
}

// Sets the duration and leaves the other fields at their defaults, which the inspector takes as a
// finished full trace. Callers turn it into a proxy or a running trace by setting one flag more.
TraceStatus fullTrace(double seconds) {
    TraceStatus status;
    status.duration = seconds;
    return status;
}

// A report with changed settings goes out whatever came before it. With equal settings it is
// dropped, except when the last report was editing and the next is committed: the receiver must
// learn that the drag has ended even though no value moved.
TEST(TraceInspectorReporting, DropsRepeatsExceptTheCommitThatClosesADrag) {
    struct Row {
        TraceChange last;
        TraceChange next;
        // True sends the next report through setSettings() with a new speckle value; false calls
        // report() directly with the settings as they are.
        bool settingsChange;
        bool sent;
    };
    const Row rows[] = {
        {TraceChange::seeded, TraceChange::committed, true, true},
        {TraceChange::editing, TraceChange::editing, true, true},
        {TraceChange::committed, TraceChange::editing, true, true},
        {TraceChange::seeded, TraceChange::editing, false, false},
        {TraceChange::seeded, TraceChange::committed, false, false},
        {TraceChange::committed, TraceChange::committed, false, false},
        {TraceChange::committed, TraceChange::editing, false, false},
        {TraceChange::editing, TraceChange::editing, false, false},
        {TraceChange::editing, TraceChange::committed, false, true},
    };
    for (const Row& row : rows) {
        Fixture f;
        TraceInspector& inspector = f.seeded();
        // Bring the last report to the row's kind.
        if (row.last == TraceChange::editing) {
            // While a slider is held, setSettings() reports editing instead of committed. The
            // second argument is the refit flag; it stays false here, so trace timings play no
            // part.
            inspector.sliderEditingChanged(true, false);
            inspector.setSettings(withSpeckle(inspector.settings(), 11));
        } else if (row.last == TraceChange::committed) {
            inspector.setSettings(withSpeckle(inspector.settings(), 11));
        }
        // Guards the set-up: if the last report were of another kind, the row would check a
        // different transition from the one it names.
        ASSERT_EQ(inspector.lastChange(), row.last);
        // The reports from the set-up go, so the count below covers just the step under
        // examination.
        f.reports.clear();

        if (row.settingsChange) {
            if (row.next == TraceChange::editing) inspector.sliderEditingChanged(true, false);
            // 12 differs from the 11 used in the set-up, so the settings differ from the last
            // report in the rows that start from editing or committed as well.
            inspector.setSettings(withSpeckle(inspector.settings(), 12));
        } else {
            inspector.report(row.next);
        }
        // The row is a reference into the array, so the pointer difference is its index; a loop by
        // value would break this.
        const int index = static_cast<int>(&row - rows);
        ASSERT_EQ(f.reports.size(), row.sent ? 1u : 0u) << "row " << index;
        if (row.sent) {
            EXPECT_EQ(f.reports[0].change, row.next) << "row " << index;
            EXPECT_EQ(f.reports[0].settings, inspector.reportedSettings());
        }
    }
}

// Both ways to a report, a settings change and a direct call, stay silent until seed() has run.
TEST(TraceInspectorReporting, NothingIsReportedBeforeSeeding) {
    Fixture f;
    f.inspector->setSettings(withSpeckle(CS::defaults(), 9));
    f.inspector->report(TraceChange::committed);
    EXPECT_TRUE(f.reports.empty());
}

// The rows pin the order of choice: the actual preset, then the stored global name, then Balanced.
// "Gone" is unknown and so gives way to the stored Detailed, while "Deleted Custom" has nothing
// behind it and ends at Balanced. Two names are mapped to others: Simplistic to Logo and
// Illustration to Balanced.
TEST(TraceInspectorSeeding, ChoosesThePresetAndTakesTheOpeningSettings) {
    const CS logo = builtIn(u"Logo"_s);
    CS opening = withSpeckle(logo, 13);
    opening.quantizeColors = true;
    opening.quantizedColorCount = 200;

    struct Row {
        std::optional<QString> actual;
        std::optional<QString> storedGlobal;
        std::optional<CS> opening;
        QString selected;
    };
    const Row rows[] = {
        {u"Simplistic"_s, {}, {}, u"Logo"_s},          {u"Illustration"_s, {}, {}, u"Balanced"_s},
        {u"Logo"_s, {}, opening, u"Logo"_s},           {{}, u"Deleted Custom"_s, {}, u"Balanced"_s},
        {u"Gone"_s, u"Detailed"_s, {}, u"Detailed"_s}, {{}, u"Simplistic"_s, {}, u"Logo"_s},
    };
    for (const Row& row : rows) {
        Fixture f;
        // Written after the fixture has made its inspector, so the stored name has to be read
        // later than construction, and it must be there before seed().
        if (row.storedGlobal) f.store().setValue(PresetManager::conversionPresetKey, *row.storedGlobal);
        f.inspector->setActualPreset(row.actual);
        f.inspector->setOpeningSettings(row.opening);
        f.inspector->seed();

        const TraceInspector& inspector = *f.inspector;
        const CS preset = builtIn(row.selected);
        EXPECT_EQ(inspector.selectedPreset(), row.selected);
        EXPECT_EQ(inspector.baseline(), preset);
        // The inspector keeps the opening settings as given, with a colour count of 200; the
        // rounding to 208 shows up in reportedSettings() alone.
        EXPECT_EQ(inspector.settings(), row.opening.value_or(preset));
        // Opening settings differ from the preset's in speckle and colour reduction, and that
        // difference from the baseline is what allows a reset or a new preset.
        EXPECT_EQ(inspector.canReset(), row.opening.has_value());
        EXPECT_EQ(inspector.canSaveAsPreset(), row.opening.has_value());
        ASSERT_EQ(f.reports.size(), 1u);
        EXPECT_EQ(f.reports[0].change, TraceChange::seeded);
        EXPECT_EQ(f.reports[0].preset, row.selected);
        EXPECT_EQ(f.reports[0].settings, inspector.reportedSettings());
    }
}

// Seeding copies the colour reduction of the opening settings into the store, rounded to a step of
// 16: 200 / 16 = 12.5 goes up to 13, and 13 * 16 = 208. Store and report must agree on that
// number.
TEST(TraceInspectorSeeding, OpeningSettingsSetTheToolbarColourReduction) {
    Fixture f;
    CS opening = builtIn(u"Logo"_s);
    opening.quantizeColors = true;
    opening.quantizedColorCount = 200;
    f.inspector->setActualPreset(u"Logo"_s);
    f.inspector->setOpeningSettings(opening);
    f.inspector->seed();

    EXPECT_TRUE(f.store().boolValue(TraceInspector::quantizeColorsEnabledKey));
    EXPECT_EQ(f.store().intValue(TraceInspector::quantizeColorCountKey), 208);
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_TRUE(f.reports[0].settings.quantizeColors);
    EXPECT_EQ(f.reports[0].settings.quantizedColorCount, 208);
}

// A stored zero is replaced by 192 during seeding, not raised to the lowest step of 16.
TEST(TraceInspectorSeeding, AStoredCountOfZeroIsStoredAs192BeforeAnyReport) {
    Fixture f;
    f.store().setValue(TraceInspector::quantizeColorCountKey, 0);
    std::optional<qint64> storedAtReport;
    // The store is read inside the slot, at the moment of the signal. Reading it after seed()
    // would not show whether the write came before the report. The connection has to exist before
    // seed(), which sends the signal.
    QObject::connect(f.inspector.get(), &TraceInspector::onSettingsChanged,
                     [&] { storedAtReport = f.store().intValue(TraceInspector::quantizeColorCountKey); });
    f.inspector->seed();
    EXPECT_EQ(storedAtReport, 192);
    EXPECT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.reports[0].settings.quantizedColorCount, 192);
}

// The count is written after seeding and normalised when reportedSettings() reads it. It goes to
// the nearest multiple of 16 within 16 to 256: 199 / 16 is about 12.4 and gives 192, 100 / 16 =
// 6.25 gives 96, 8 is half a step and goes up to 16, and 300 stops at 256.
TEST(TraceInspectorSeeding, ReportedCountsAreNormalisedWithoutFallback) {
    const std::pair<qint64, qint64> cases[] = {{200, 208}, {199, 192}, {300, 256}, {8, 16}, {100, 96}};
    for (const auto& [stored, reported] : cases) {
        Fixture f;
        f.seeded();
        f.store().setValue(TraceInspector::quantizeColorCountKey, stored);
        EXPECT_EQ(f.inspector->reportedSettings().quantizedColorCount, reported) << stored;
    }
}

// The toolbar writes to the store, not to the inspector. The report therefore carries the new flag
// while settings() still has the old one.
TEST(TraceInspectorSeeding, AToolbarChangeOfColourReductionIsCommitted) {
    Fixture f;
    f.seeded();
    f.store().setValue(TraceInspector::quantizeColorsEnabledKey, true);
    // The store signals every write; an equal write is no change.
    f.store().setValue(TraceInspector::quantizeColorsEnabledKey, true);
    ASSERT_EQ(f.changes(), std::vector<TraceChange>{TraceChange::committed});
    EXPECT_TRUE(f.reports[0].settings.quantizeColors);
    EXPECT_FALSE(f.inspector->settings().quantizeColors);
}

TEST(TraceInspectorSeeding, ASecondAppearanceSeedsAgain) {
    Fixture f;
    f.inspector->setActualPreset(u"Logo"_s);
    f.seeded();
    f.inspector->setActualPreset(u"Detailed"_s);
    // Inputs set after the first seed() are not picked up by a second call, so the new preset name
    // causes no report.
    f.inspector->seed();  // later inputs never seed again
    EXPECT_TRUE(f.reports.empty());

    // Hidden, then shown again: the preview makes a new inspector.
    f.make();
    f.inspector->setActualPreset(u"Detailed"_s);
    f.inspector->seed();
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.reports[0].change, TraceChange::seeded);
    EXPECT_EQ(f.reports[0].preset, u"Detailed"_s);
}

// Two changes during the drag give two editing reports, and letting go adds a committed one with
// the same settings of speckle 9.
TEST(TraceInspectorDrag, APlainDragReportsEditingThenCommittedEvenWhenEqual) {
    Fixture f;
    TraceInspector& inspector = f.seeded();
    inspector.setStatus(fullTrace(0.05));  // fast, but the row has no refit flag
    inspector.sliderEditingChanged(true, false);
    inspector.setSettings(withSpeckle(inspector.settings(), 8));
    inspector.setSettings(withSpeckle(inspector.settings(), 9));
    inspector.sliderEditingChanged(false, false);
    EXPECT_EQ(f.changes(),
              (std::vector<TraceChange>{TraceChange::editing, TraceChange::editing, TraceChange::committed}));
    EXPECT_EQ(f.reports[2].settings, f.reports[1].settings);
    EXPECT_FALSE(inspector.isInteracting());
}

// A refit drag may commit while still moving if the last full trace was quick enough. 0.12 is
// under the bound and 0.15 is not, so a duration equal to the bound would count as too slow. With
// no full trace known the drag reports editing.
TEST(TraceInspectorDrag, ARefitDragIsCommittedOnlyAfterAFullTraceUnderTheBound) {
    struct Row {
        std::optional<double> fullTrace;
        TraceChange reported;
    };
    const Row rows[] = {
        {0.12, TraceChange::committed},
        {0.15, TraceChange::editing},
        {std::nullopt, TraceChange::editing},
    };
    for (const Row& row : rows) {
        Fixture f;
        TraceInspector& inspector = f.seeded();
        if (row.fullTrace) inspector.setStatus(fullTrace(*row.fullTrace));
        inspector.sliderEditingChanged(true, true);
        inspector.setSettings(withSpeckle(inspector.settings(), 8));
        ASSERT_EQ(f.reports.size(), 1u);
        // Prints -1 for the row that has no full trace.
        EXPECT_EQ(f.reports[0].change, row.reported) << row.fullTrace.value_or(-1);
    }
}

// A proxy, a trace still running and a status without a duration must each leave the last full
// duration at 0.1; a quicker proxy time of 0.02 would otherwise make refit drags commit too early.
TEST(TraceInspectorDrag, OnlyFinishedFullTracesCount) {
    Fixture f;
    // The status the inspector is shown with is not looked at.
    f.inspector->setStatus(fullTrace(0.01));
    TraceInspector& inspector = f.seeded();
    EXPECT_FALSE(inspector.lastFullDuration());

    inspector.setStatus(fullTrace(0.1));
    TraceStatus proxy = fullTrace(0.02);
    proxy.isProxy = true;
    inspector.setStatus(proxy);
    TraceStatus tracing = fullTrace(0.03);
    tracing.isTracing = true;
    inspector.setStatus(tracing);
    inspector.setStatus(TraceStatus{});
    EXPECT_EQ(inspector.lastFullDuration(), 0.1);
}

// Setting the same value twice asks for one retrace, so the count follows real changes: one for
// on, one more for off.
TEST(TraceInspectorStoredKeys, ResponsiveAsksForARetraceAndReportsNothing) {
    Fixture f;
    TraceInspector& inspector = f.seeded();
    inspector.setResponsiveOutput(true);
    inspector.setResponsiveOutput(true);
    EXPECT_EQ(f.retraces, 1);
    EXPECT_TRUE(f.reports.empty());
    inspector.setResponsiveOutput(false);
    EXPECT_EQ(f.retraces, 2);
}

// Twin holds the same settings as Balanced, the preset seeded by default. Choosing it moves the
// selection and the baseline but leaves nothing new to report.
TEST(TraceInspectorPresets, APresetOfEqualSettingsChangesOnlyTheSelection) {
    Fixture f;
    QMap<QString, CS> presets = CS::presetsByName();
    presets.insert(u"Twin"_s, builtIn(u"Balanced"_s));
    // Twin has to be among the available presets before it can be selected below.
    f.inspector->setAvailablePresets(presets);
    TraceInspector& inspector = f.seeded();
    inspector.selectPreset(u"Twin"_s);
    EXPECT_EQ(inspector.selectedPreset(), u"Twin"_s);
    EXPECT_TRUE(f.reports.empty());
    EXPECT_FALSE(inspector.canReset());

    inspector.selectPreset(u"Logo"_s);
    ASSERT_EQ(f.changes(), std::vector<TraceChange>{TraceChange::committed});
    EXPECT_EQ(f.reports[0].preset, u"Logo"_s);
    EXPECT_FALSE(inspector.canSaveAsPreset());
    EXPECT_EQ(inspector.saveAsPresetHelpText(),
              u"Change something first — a preset of the same settings would be a copy"_s);

    // A speckle of 15 departs from the Logo baseline, which enables reset and changes the help
    // text. reset() goes back to the preset selected last, not to the one chosen at seeding.
    inspector.setSettings(withSpeckle(inspector.settings(), 15));
    EXPECT_TRUE(inspector.canReset());
    EXPECT_EQ(inspector.saveAsPresetHelpText(), u"Keep these settings as a preset of your own"_s);
    inspector.reset();
    EXPECT_EQ(inspector.settings(), builtIn(u"Logo"_s));
    EXPECT_FALSE(inspector.canReset());
}

}  // namespace
