/*
 * Tests the model behind the main toolbar: which buttons are enabled, the batch progress, the
 * preset and optimization menus, the help texts and the clearing of everything. Each test drives a
 * real queue, export coordinator and settings store, then asks the model what the toolbar would
 * show. The menus keep their state in the store, so a choice made through the model is checked by
 * reading keys, and a key written directly is checked through the model. Clearing also reaches
 * outside the queue, through callbacks that the test supplies.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "batch/URLExpander.h"
#include "core/mainwindow/ActionsTestSupport.h"
#include "mainwindow/MainToolbarModel.h"
#include "settings/SVGOptimizationSettings.h"
#include "settingswindow/OptimizerTabModel.h"

using namespace Qt::StringLiterals;

namespace {

// The order of the members matters: the coordinator and the model are built from the queue and
// store inside fx, so fx must be constructed first and destroyed last.
class MainToolbarModelTest : public ::testing::Test {
protected:
    QueueFixture fx;
    ExportCoordinator coordinator{
        ExportCoordinator::Services{&fx.queue, nullptr, nullptr, &fx.settings.store()}};
    MainToolbarModel model{fx.queue, coordinator, fx.settings.store()};
    SettingsStore& store() { return fx.settings.store(); }
};

TEST_F(MainToolbarModelTest, EmptyQueueOffersOnlyAddAndSettings) {
    EXPECT_FALSE(model.showsProgress());
    EXPECT_FALSE(model.canReprocessAll());
    EXPECT_FALSE(model.canExportAll());
    EXPECT_FALSE(model.canClearAll());
    EXPECT_EQ(model.batchProgressFraction(), 0.0);
    EXPECT_EQ(MainToolbarModel::addHelp(), u"Add images (Ctrl+O)"_s);
    EXPECT_EQ(MainToolbarModel::settingsHelp(), u"Settings (Ctrl+,)"_s);
    EXPECT_EQ(MainToolbarModel::exportHelp(),
              u"Export all results as outlines, cut files or layered SVGs (Ctrl+Shift+E)"_s);
}

TEST_F(MainToolbarModelTest, ProgressCountsFinishedTasksOnly) {
    fx.add(4);
    const auto tasks = fx.queue.tasks();
    completeTask(fx.queue, tasks[0]);
    failTask(fx.queue, tasks[1]);
    startTask(fx.queue, tasks[2]);
    startTask(fx.queue, tasks[3]);
    // Partial progress of a running task must not move the batch fraction; counting this 0.9 would
    // lift it above one half.
    tasks[3]->updateProgress(0.9);
    fx.queue.refreshAggregatesNow();

    EXPECT_TRUE(model.showsProgress());
    // One completed and one failed task make 2 finished out of 4, which is 0.5. A failure counts
    // as finished here.
    EXPECT_DOUBLE_EQ(model.batchProgressFraction(), 0.5);
    EXPECT_TRUE(model.canReprocessAll());
    EXPECT_TRUE(model.canExportAll());
    EXPECT_TRUE(model.canClearAll());

    completeTask(fx.queue, tasks[2]);
    completeTask(fx.queue, tasks[3]);
    EXPECT_FALSE(model.showsProgress());
}

TEST_F(MainToolbarModelTest, NoResultYetKeepsBatchButtonsOffButClearOn) {
    fx.add(2);
    // A failed task leaves no result, so there is nothing to export or run again, but the list is
    // not empty and can still be cleared.
    failTask(fx.queue, fx.queue.tasks()[0]);
    EXPECT_FALSE(model.canReprocessAll());
    EXPECT_FALSE(model.canExportAll());
    EXPECT_TRUE(model.canClearAll());
}

TEST_F(MainToolbarModelTest, ExportIsOffWhileAnExportRuns) {
    QTemporaryDir out;
    fx.add(1);
    completeTask(fx.queue, fx.queue.tasks()[0]);
    ASSERT_TRUE(model.canExportAll());
    ASSERT_TRUE(coordinator.start(fx.queue.tasks(), ExportProfile::standard,
                                  ExportCoordinator::Destination::folder(out.path())));
    // The running export blocks only a second export; reprocessing stays available meanwhile.
    EXPECT_FALSE(model.canExportAll());
    EXPECT_TRUE(model.canReprocessAll());
    // The export ends asynchronously, so the button can be checked again only once the coordinator
    // reports that it is idle.
    ASSERT_TRUE(QueueFixture::settle([&] { return !coordinator.isExporting(); }));
    EXPECT_TRUE(model.canExportAll());
}

TEST_F(MainToolbarModelTest, PresetMenuListsByPlainOrderAndHidesAdvancedOnes) {
    store().setValue(u"advancedMode"_s, true);
    EXPECT_EQ(model.presetMenuEntries(), (QStringList{u"AI Art"_s, u"Balanced"_s, u"Clean Bands"_s,
                                                      u"Cutout"_s, u"Detailed"_s, u"Logo"_s, u"Photo"_s}));

    store().setValue(u"advancedMode"_s, false);
    store().setValue(u"conversionPreset"_s, u"Balanced"_s);
    EXPECT_FALSE(model.presetMenuEntries().contains(u"Photo"_s));
    // "AI Art" is at 0, so Balanced is at 1, with advanced presets hidden.
    EXPECT_EQ(model.selectedPresetIndex(), 1);

    // The selected advanced preset stays listed until another is chosen.
    model.selectPreset(u"Photo"_s);
    EXPECT_TRUE(model.presetMenuEntries().contains(u"Photo"_s));
    EXPECT_EQ(model.presetMenuEntries().at(model.selectedPresetIndex()), u"Photo"_s);
    model.selectPreset(u"Logo"_s);
    EXPECT_FALSE(model.presetMenuEntries().contains(u"Photo"_s));
    EXPECT_EQ(store().stringValue(u"conversionPreset"_s), u"Logo"_s);

    // Custom names join once; lower-case initials sort last.
    model.setCustomPresets({{u"zebra"_s, ConversionSettings::defaults()},
                            {u"Logo"_s, ConversionSettings::defaults()},
                            {u"Mine"_s, ConversionSettings::defaults()}});
    const QStringList entries = model.presetMenuEntries();
    EXPECT_EQ(entries.last(), u"zebra"_s);
    // The custom "Logo" shares its name with a built-in preset and must not add a second entry.
    EXPECT_EQ(entries.count(u"Logo"_s), 1);
    EXPECT_TRUE(entries.contains(u"Mine"_s));

    // A deleted custom preset that is still selected marks nothing.
    store().setValue(u"conversionPreset"_s, u"Gone"_s);
    model.setCustomPresets({});
    EXPECT_FALSE(model.presetMenuEntries().contains(u"Gone"_s));
    // -1 means no entry is marked; the menu neither lists the missing name nor falls back to
    // another preset.
    EXPECT_EQ(model.selectedPresetIndex(), -1);
}

TEST_F(MainToolbarModelTest, OptimizationMenuShowsOffOrTheStoredLevel) {
    const auto& items = MainToolbarModel::optimizationItems();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0], (MainToolbarModel::MenuItem{u"Optimize: Off"_s, u"off"_s}));
    EXPECT_EQ(items[3], (MainToolbarModel::MenuItem{u"Optimize: Aggressive"_s, u"aggressive"_s}));

    EXPECT_EQ(model.selectedOptimizationIndex(), 2);  // absent: balanced, on
    // Reading accepts the capital initial and finds the same entry as "balanced", while an unknown
    // level such as "extreme" selects nothing.
    store().setValue(u"svgOptimizationPreset"_s, u"Balanced"_s);
    EXPECT_EQ(model.selectedOptimizationIndex(), 2);
    store().setValue(u"svgOptimizationPreset"_s, u"extreme"_s);
    EXPECT_EQ(model.selectedOptimizationIndex(), -1);

    model.selectOptimization(u"off"_s);
    // With the switch off the stored level is not looked at: "extreme" alone gave -1, yet the
    // index is now 0.
    EXPECT_EQ(model.selectedOptimizationIndex(), 0);
    // Turning optimization off changes only the switch and leaves the stored level as it was.
    EXPECT_EQ(store().stringValue(u"svgOptimizationPreset"_s), u"extreme"_s);
    model.selectOptimization(u"aggressive"_s);
    EXPECT_EQ(store().stringValue(u"svgOptimizationPreset"_s), u"aggressive"_s);
    // The fallback passed to boolValue is the opposite of the expected value, here and below, so a
    // key that was never written fails the check too.
    EXPECT_TRUE(store().boolValue(u"autoOptimizeEnabled"_s, false));
    model.selectOptimization(u"off"_s);
    EXPECT_EQ(store().stringValue(u"svgOptimizationPreset"_s), u"aggressive"_s);
    EXPECT_FALSE(store().boolValue(u"autoOptimizeEnabled"_s, true));
    // An unknown value is ignored; had it been taken for a level, the switch would be on again.
    model.selectOptimization(u"turbo"_s);
    EXPECT_FALSE(store().boolValue(u"autoOptimizeEnabled"_s, true));
}

TEST_F(MainToolbarModelTest, AToolbarLevelHoldsOverOptionsTheSettingsWindowStored) {
    using Preset = SVGOptimizationSettings::Preset;
    // What opening the Settings window leaves behind: every option stored.
    OptimizerTabModel::applyOptimizationPreset(store(), u"balanced"_s);
    // Balanced comes last because the store already starts out balanced; in this order every step
    // is a real change of level.
    for (const auto& [value, preset] :
         {std::pair{u"aggressive"_s, Preset::aggressive}, std::pair{u"conservative"_s, Preset::conservative},
          std::pair{u"balanced"_s, Preset::balanced}}) {
        model.selectOptimization(value);
        // The whole loaded settings are compared with a fresh preset, so one option left over from
        // the earlier level is enough to fail.
        EXPECT_EQ(SVGOptimizationSettings::loadFromDefaults(store()), SVGOptimizationSettings(preset))
            << value.toStdString();
    }
}

TEST_F(MainToolbarModelTest, QuantizeHelpFollowsTheToggle) {
    EXPECT_EQ(model.quantizeHelp(), u"Reduce colors before tracing for simpler, smaller SVGs"_s);
    model.setQuantizeOn(true);
    // The toggle goes through the store.
    EXPECT_TRUE(store().boolValue(u"quantizeColorsEnabled"_s));
    EXPECT_EQ(model.quantizeHelp(), u"Colors are reduced before tracing \u2014 set the count in Settings"_s);
}

TEST_F(MainToolbarModelTest, TheOfferTintsAndRenamesReprocess) {
    EXPECT_EQ(model.reprocessHelp(), u"Re-vectorize all images"_s);
    model.setHasPendingSettingsChange(true);
    EXPECT_TRUE(model.isReprocessTinted());
    EXPECT_EQ(model.reprocessHelp(), u"Re-vectorize everything with the new presets"_s);
}

TEST_F(MainToolbarModelTest, ClearAllEmptiesListSelectionOfferAndArchives) {
    QTemporaryDir temp;
    const QString zipFolder = temp.filePath(u"PlumetZip"_s);
    ASSERT_TRUE(QDir().mkpath(zipFolder + u"/one"_s));
    // Plain locals stand for the window's selection and offer. The callbacks capture them by
    // reference, so clearAll has to run inside this test.
    QSet<int> selection{1, 2};
    bool offer = true;
    MainToolbarModel::Actions actions;
    actions.clearSelection = [&] { selection.clear(); };
    actions.clearPendingSettingsChange = [&] { offer = false; };
    // Intakes still unpacking stop before their folder goes.
    QStringList steps;
    actions.cancelExpansion = [&] { steps << u"cancel"_s; };
    actions.cleanupExtractedArchives = [&] {
        steps << u"cleanup"_s;
        URLExpander::cleanup(zipFolder);
    };
    model.setActions(actions);
    model.setHasPendingSettingsChange(true);
    fx.add(3);
    // One task is running, so clearing must also drop active work and end the progress display.
    startTask(fx.queue, fx.queue.tasks()[0]);

    model.clearAll();

    EXPECT_EQ(fx.queue.totalCount(), 0);
    EXPECT_TRUE(selection.isEmpty());
    EXPECT_FALSE(offer);
    EXPECT_FALSE(model.isReprocessTinted());
    EXPECT_FALSE(QFileInfo::exists(zipFolder));
    EXPECT_EQ(steps, (QStringList{u"cancel"_s, u"cleanup"_s}));
    EXPECT_FALSE(model.showsProgress());
}

}  // namespace
