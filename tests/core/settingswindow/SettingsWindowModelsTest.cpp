/*
 * Drives the tab models of the settings window against an isolated settings store and checks what
 * they show as well as what they leave in the store. Fixture builds the models over one shared
 * store, so a value written by a model or straight into the store can be seen by the others. The
 * folder chooser is scripted: it keeps the completion callback, and the test calls it to play the
 * user's answer. Tests that save custom presets directly call prepareOnAppear on the window model
 * before they use the presets tab.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>

#include "core/IsolatedSettings.h"
#include "settings/CustomPresets.h"
#include "settings/PresetManager.h"
#include "settings/SVGOptimizationSettings.h"
#include "settingswindow/AboutTabModel.h"
#include "settingswindow/CustomFolderService.h"
#include "settingswindow/DockIconPickerModel.h"
#include "settingswindow/GeneralTabModel.h"
#include "settingswindow/OptimizerTabModel.h"
#include "settingswindow/PresetsTabModel.h"
#include "settingswindow/SettingsWindowModel.h"
#include "shell/AppEvents.h"

using namespace Qt::StringLiterals;

namespace {

// Pending changes are synced first, then a second QSettings on the same path lists the keys. The
// list therefore holds what was really written, not the defaults a reader would fall back to.
QStringList storedKeys(IsolatedSettings& settings) {
    settings.store().sync();
    return QSettings(settings.path(), QSettings::IniFormat).allKeys();
}

// Opening a panel only counts it and keeps its callback, so a test can look at the state while the
// panel is still open and then choose the answer.
class ScriptedFolders final : public CustomFolderService {
public:
    std::optional<QString> folder;
    int panels = 0;
    // Holds the callback of the latest panel only. It is empty until a panel has been opened, and
    // calling it then would throw.
    std::function<void(bool)> pending;
    std::optional<QString> resolveCustomFolder() override { return folder; }
    void selectCustomFolder(std::function<void(bool)> completion) override {
        ++panels;
        pending = std::move(completion);
    }
};

// The order of the members matters: the store, the folders and the list come before the models
// that refer to them, and go after them. The navigator callback captures this object, so a fixture
// must stay in place.
struct Fixture {
    IsolatedSettings settings;
    ScriptedFolders folders;
    QList<bool> choosing;  // what the navigator's flag was told
    SettingsWindowModel window{settings.store()};
    GeneralTabModel general{settings.store(), folders, [this](bool on) { choosing.append(on); }};
    OptimizerTabModel optimizer{settings.store()};
    PresetsTabModel presets{settings.store(), window};
    SettingsStore& store() { return settings.store(); }
};

}  // namespace

TEST(SettingsWindowModel, ReadingAFreshStoreWritesNothing) {
    Fixture f;
    f.window.selectedTabIndex();
    // Walks the toggles by number up to quantizeColors, so a toggle added after that one would not
    // be read here.
    for (int t = 0; t <= int(GeneralTabModel::Toggle::quantizeColors); ++t)
        f.general.isOn(GeneralTabModel::Toggle(t));
    f.general.filenameTemplatePreview();
    f.general.paletteCount();
    f.general.saveLocationIndex();
    for (const auto& section : OptimizerTabModel::optionSections())
        for (const auto& row : section.rows) f.optimizer.valueText(row);
    f.presets.presetOptionRows();
    // Defaults must be answered without being stored. A stray option key would matter later,
    // because prepareOnAppear seeds no options once one of them exists.
    EXPECT_TRUE(storedKeys(f.settings).isEmpty());
}

TEST(SettingsWindowModel, FirstAppearanceNormalisesCountAndSeedsBalancedOptions) {
    Fixture f;
    f.window.prepareOnAppear();
    QStringList keys = storedKeys(f.settings);
    // The colour count is taken out of the list so that the number below covers the other keys
    // alone.
    keys.removeAll(u"quantizeColorCount"_s);
    // The fallback of -1 tells a stored 192 apart from a missing key.
    EXPECT_EQ(f.store().intValue(u"quantizeColorCount"_s, -1), 192);
    // The exact number catches an extra key as well as a forgotten one. The responsive option is
    // not seeded, which the next check confirms.
    EXPECT_EQ(keys.size(), 24) << keys.join(u',').toStdString();
    EXPECT_FALSE(f.store().contains(u"svgResponsive"_s));
    EXPECT_FALSE(f.store().contains(u"customSavePath"_s));
    EXPECT_TRUE(f.store().boolValue(u"svgContextAwarePrecision"_s, false));
    // The settings equal the balanced preset although the responsive key is absent, so the
    // fallback for that key has to agree with the preset.
    EXPECT_EQ(SVGOptimizationSettings::loadFromDefaults(f.store()),
              SVGOptimizationSettings(SVGOptimizationSettings::Preset::balanced));
}

TEST(SettingsWindowModel, AppearanceRules) {
    struct Case {
        qint64 count;
        qint64 expected;
    };
    // Counts go to the nearest multiple of 16 between 16 and 256, with halves going up: 200 / 16
    // is 12.5, which gives 13 * 16 = 208. Zero is treated as not set and becomes 192, while 300 is
    // held at 256.
    for (const Case c : {Case{200, 208}, Case{0, 192}, Case{8, 16}, Case{300, 256}}) {
        Fixture f;
        f.store().setValue(u"quantizeColorCount"_s, c.count);
        f.window.prepareOnAppear();
        EXPECT_EQ(f.store().intValue(u"quantizeColorCount"_s), c.expected) << c.count;
    }
    Fixture f;
    // One stored option is enough to stop the seeding, even the responsive one that seeding would
    // not write itself. Otherwise the defaults would mix with choices already made.
    f.store().setValue(u"svgResponsive"_s, true);
    f.store().setValue(u"customFolderURL"_s, u"/x/out"_s);
    f.window.prepareOnAppear();
    EXPECT_FALSE(f.store().contains(u"svgRemoveMetadata"_s));
    // The folder stored under customFolderURL is carried over to the key for the save path.
    EXPECT_EQ(f.store().stringValue(u"customSavePath"_s), u"/x/out"_s);
}

TEST(SettingsWindowModel, UnknownStoredTabShowsGeneralAndStaysStored) {
    Fixture f;
    f.store().setValue(u"settingsSelectedTab"_s, u"future"_s);
    EXPECT_EQ(f.window.selectedTabIndex(), 0);
    // Falling back to the first tab is for display only. Reading must not overwrite a name this
    // code doesn't know.
    EXPECT_EQ(f.store().stringValue(u"settingsSelectedTab"_s), u"future"_s);
    QSignalSpy spy(&f.window, &SettingsWindowModel::selectedTabChanged);
    f.store().setValue(u"settingsSelectedTab"_s, u"about"_s);
    // The second write stores the same value and must not send another signal.
    f.store().setValue(u"settingsSelectedTab"_s, u"about"_s);
    ASSERT_EQ(spy.size(), 1);
    // The signal carries the index of the new tab, not its stored name.
    EXPECT_EQ(spy.at(0).at(0).toInt(), 4);
    EXPECT_EQ(SettingsWindowModel::tabHeight(4), 520);
}

TEST(GeneralTabModel, FilenameTemplatePreview) {
    // The single-digit month, day, minute and second show that the date and time are padded with
    // zeros.
    const QDateTime now(QDate(2025, 3, 5), QTime(14, 7, 9));
    struct Case {
        QString templ, preset, expected;
    };
    // The ending .svg is added only if the result has no extension yet, and ".0" in "example_v2.0"
    // counts as one. Placeholders are case-sensitive, so {Name} stays as text. A preset called
    // "{counter}" ends up as 1, because the counter is replaced after the preset name has been
    // inserted. The time uses hyphens, since Windows allows no colons in file names.
    const Case cases[] = {
        {u"{name}"_s, u"Balanced"_s, u"example.svg"_s},
        {u"{name}.{ext}"_s, u"Balanced"_s, u"example.svg"_s},
        {u"{name}_{counter}"_s, u"Balanced"_s, u"example_1.svg"_s},
        {u"{name}_v2.0"_s, u"Balanced"_s, u"example_v2.0"_s},
        {u""_s, u"Balanced"_s, u".svg"_s},
        {u"{Name}"_s, u"Balanced"_s, u"{Name}.svg"_s},
        {u"{preset}-{optimizer}"_s, u"Balanced"_s, u"Balanced-balanced.svg"_s},
        {u"{preset}"_s, u"{counter}"_s, u"1.svg"_s},
        {u"{date} {time}"_s, u"Balanced"_s, u"2025-03-05 14-07-09.svg"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GeneralTabModel::filenameTemplatePreview(c.templ, c.preset, u"balanced"_s, now), c.expected)
            << c.templ.toStdString();
    }
}

TEST(GeneralTabModel, PaletteStepperStaysOnTheGridAndInRange) {
    struct Case {
        qint64 from;
        int direction;
        qint64 to;
    };
    // An off-grid count is first brought to the grid and then moved by 16: 200 becomes 208, then
    // 224 upwards or 192 downwards. At 256 and 16 a step outwards changes nothing, and 250 going
    // up ends at 256.
    for (const Case c : {Case{208, 1, 224}, Case{208, -1, 192}, Case{256, 1, 256}, Case{16, -1, 16},
                         Case{200, 1, 224}, Case{200, -1, 192}, Case{250, 1, 256}}) {
        Fixture f;
        f.store().setValue(u"quantizeColorCount"_s, c.from);
        f.general.stepPalette(c.direction);
        EXPECT_EQ(f.general.paletteCount(), c.to) << c.from << " " << c.direction;
    }
}

TEST(GeneralTabModel, InvertedTogglesAndDisabledRows) {
    Fixture f;
    using T = GeneralTabModel::Toggle;
    EXPECT_TRUE(f.general.isOn(T::installReminder));
    // The stored key has the opposite sense of the toggle: switching the reminder off stores
    // suppress as true. With no key stored the toggle reads as on.
    f.general.setOn(T::installReminder, false);
    EXPECT_TRUE(f.store().boolValue(u"suppressInstallLocationNotice"_s));
    f.general.setOn(T::warnBeforePhotographs, false);
    EXPECT_TRUE(f.store().boolValue(u"suppressSuitabilityWarning"_s));
    f.store().setValue(u"hideFromDock"_s, true);
    f.general.setOn(T::showInMenuBar, false);
    // Without the menu bar item the row is disabled, but it still shows the stored choice and
    // doesn't reset it.
    EXPECT_FALSE(f.general.isEnabled(T::hideFromDock));
    EXPECT_TRUE(f.general.isOn(T::hideFromDock));
    f.general.setOn(T::autoSave, false);
    // With automatic saving off, the save location can't be changed and the folder row disappears.
    EXPECT_FALSE(f.general.isSaveLocationEnabled());
    EXPECT_FALSE(f.general.showsFolderRow());
    // The fraction is cut off, not rounded, so 6.9 is stored as 6.
    f.general.setConcurrentOperations(6.9);
    EXPECT_EQ(f.store().intValue(u"maxConcurrentOperations"_s), 6);
}

TEST(GeneralTabModel, ChoosingCustomWithoutAFolderOpensOnePanel) {
    Fixture f;
    // Stored before the tab is shown, so the model has an earlier location to return to when the
    // panel is cancelled.
    f.store().setValue(u"saveLocation"_s, u"alongside"_s);
    f.general.setShown(true);
    f.general.setSaveLocation(u"custom"_s);
    // While the panel is open, writing the same location again must not open a second one or set
    // the flag again.
    f.store().setValue(u"saveLocation"_s, u"custom"_s);  // a second write of the same value
    EXPECT_EQ(f.folders.panels, 1);

    EXPECT_EQ(f.choosing, QList<bool>{true});

    // The panel's answer decides: cancelled, the choice is undone.
    f.folders.pending(false);
    EXPECT_EQ(f.store().stringValue(u"saveLocation"_s), u"alongside"_s);
    EXPECT_FALSE(f.store().contains(u"customSavePath"_s));
    EXPECT_EQ(f.choosing, (QList<bool>{true, false}));

    f.general.setSaveLocation(u"custom"_s);
    // The folder has to be in the store before the callback reports success, because the model
    // then copies it to the save path.
    f.store().setValue(u"customFolderURL"_s, u"/x/out"_s);
    f.folders.pending(true);
    EXPECT_EQ(f.store().stringValue(u"saveLocation"_s), u"custom"_s);
    EXPECT_EQ(f.store().stringValue(u"customSavePath"_s), u"/x/out"_s);
    EXPECT_EQ(f.choosing, (QList<bool>{true, false, true, false}));

    // The button keeps the location whatever the answer.
    f.general.chooseFolder();
    // Here the location was already custom, so a cancelled panel has no choice to undo.
    f.folders.pending(false);
    EXPECT_EQ(f.store().stringValue(u"saveLocation"_s), u"custom"_s);
}

TEST(GeneralTabModel, ChoosingCustomWithAFolderOpensNoPanel) {
    Fixture f;
    // The chooser already knows a folder, so picking custom can take effect without asking.
    f.folders.folder = u"/x/out"_s;
    f.store().setValue(u"saveLocation"_s, u"ask"_s);
    f.general.setShown(true);
    f.general.setSaveLocation(u"custom"_s);
    EXPECT_EQ(f.folders.panels, 0);
    f.general.setSaveLocation(u"alongside"_s);
    EXPECT_EQ(f.folders.panels, 0);
    // The flag is tied to an open panel; with none opened, the navigator must hear nothing.
    EXPECT_TRUE(f.choosing.isEmpty());
}

TEST(GeneralTabModel, SaveLocationChangesWhileHiddenDoNothing) {
    Fixture f;
    f.store().setValue(u"saveLocation"_s, u"ask"_s);
    // No folder is known, which would open a panel on a visible tab. Here setShown was not called,
    // so the change must pass without one.
    f.general.setSaveLocation(u"custom"_s);
    EXPECT_EQ(f.folders.panels, 0);
}

TEST(OptimizerTabModel, ChoosingAggressiveWrites24KeysAndKeepsResponsive) {
    Fixture f;
    f.store().setValue(u"svgResponsive"_s, true);
    f.optimizer.choosePreset(2);
    EXPECT_EQ(f.store().stringValue(u"svgOptimizationPreset"_s), u"aggressive"_s);
    int stored = 0;
    // Each contains() adds 0 or 1. The total is 25: the 24 keys the preset writes and the
    // responsive key stored beforehand.
    for (const QString& key : SVGOptimizationSettings::optionKeys()) stored += f.store().contains(key);
    EXPECT_EQ(stored, 25);
    EXPECT_TRUE(f.store().boolValue(u"svgResponsive"_s));
    SVGOptimizationSettings expected(SVGOptimizationSettings::Preset::aggressive);
    // The preset's own value for responsive has to give way to the stored one, so the expected
    // settings are adjusted before comparing.
    expected.responsive = true;
    EXPECT_EQ(SVGOptimizationSettings::loadFromDefaults(f.store()), expected);
}

TEST(OptimizerTabModel, ResetUnderConservative) {
    Fixture f;
    f.store().setValue(u"svgOptimizationPreset"_s, u"conservative"_s);
    f.store().setValue(u"svgResponsive"_s, true);
    // This option is off under the conservative preset, so the reset has something to switch back.
    f.store().setValue(u"svgMergePaths"_s, true);
    f.optimizer.resetOptimizationToPreset();
    int off = 0;
    for (const auto& section : OptimizerTabModel::optionSections()) {
        for (const auto& row : section.rows) {
            // Responsive is skipped because the reset treats it apart from the other options, as
            // the last check shows.
            if (row.key == u"svgResponsive"_s) continue;
            if (row.kind == OptimizerTabModel::RowKind::toggle) off += !f.optimizer.value(row).toBool();
            if (row.kind == OptimizerTabModel::RowKind::integer) {
                EXPECT_EQ(f.optimizer.value(row).toInt(), 5);
            }
        }
    }
    EXPECT_EQ(off, 18);
    // A reset removes the responsive key altogether, whereas choosing a preset leaves it alone.
    EXPECT_FALSE(f.store().contains(u"svgResponsive"_s));
}

TEST(OptimizerTabModel, UnknownPresetMatchesNoEntryAndAppliesAsBalanced) {
    Fixture f;
    f.store().setValue(u"svgOptimizationPreset"_s, u"extreme"_s);
    // -1 means that no entry of the preset list is selected.
    EXPECT_EQ(f.optimizer.presetIndex(), -1);
    f.optimizer.resetOptimizationToPreset();
    // The reset applies the balanced values, such as a precision of 2, but leaves the unknown
    // preset name in the store.
    EXPECT_EQ(f.store().stringValue(u"svgOptimizationPreset"_s), u"extreme"_s);
    EXPECT_EQ(f.store().intValue(u"svgPrecision"_s), 2);
}

TEST(OptimizerTabModel, DecimalRowsStepOnTheirGridAndShowTheirDigits) {
    Fixture f;
    const auto& advanced = OptimizerTabModel::optionSections().last().rows;
    // The two rows are found by position in the last section, so moving rows there means changing
    // these indexes.
    const auto& threshold = advanced.at(3);
    const auto& smoothing = advanced.at(4);
    QLocale::setDefault(QLocale(QLocale::English));
    EXPECT_EQ(f.optimizer.valueText(threshold), u"0.10"_s);
    EXPECT_EQ(f.optimizer.valueText(smoothing), u"0.010"_s);
    // The value starts at 0.10 and reaches its maximum of 1.0 well within 200 steps; the remaining
    // steps must leave it there.
    for (int i = 0; i < 200; ++i) f.optimizer.step(threshold, 1);
    EXPECT_DOUBLE_EQ(f.store().doubleValue(threshold.key), 1.0);
    // Three steps of 0.001 lead from 0.010 to 0.007. The close comparison below would notice
    // rounding errors that pile up from step to step.
    for (int i = 0; i < 3; ++i) f.optimizer.step(smoothing, -1);
    EXPECT_DOUBLE_EQ(f.store().doubleValue(smoothing.key), 0.007);
    QLocale::setDefault(QLocale(QLocale::German));
    // The text follows the default locale at the time of the call, so the same value now has a
    // decimal comma.
    EXPECT_EQ(f.optimizer.valueText(smoothing), u"0,007"_s);
    // The default locale belongs to the whole process and would carry over into later tests.
    QLocale::setDefault(QLocale::system());
}

TEST(OptimizerTabModel, AStoredValueOutsideTheRangeStepsBackIntoIt) {
    Fixture f;
    const OptimizerTabModel::Row* integer = nullptr;
    // Takes the first integer row it finds. The expected values come from that row's own limits,
    // so they hold if the range changes.
    for (const auto& section : OptimizerTabModel::optionSections())
        for (const auto& row : section.rows)
            if (!integer && row.kind == OptimizerTabModel::RowKind::integer) integer = &row;
    ASSERT_NE(integer, nullptr);
    const qint64 low = qint64(integer->minimum), high = qint64(integer->maximum);
    // A step towards the range lands on its nearest limit, so high + 4 goes down to high and not
    // to high + 3. A step further away leaves the stored value alone. Inside the range a step is
    // 1, and it stops at the limit.
    const struct {
        qint64 stored;
        int direction;
        qint64 after;
    } cases[] = {
        {high + 4, -1, high},   {high + 4, 1, high + 4}, {low - 3, 1, low},
        {low - 3, -1, low - 3}, {high, 1, high},         {low, 1, low + 1},
    };
    for (const auto& c : cases) {
        f.store().setValue(integer->key, c.stored);
        f.optimizer.step(*integer, c.direction);
        EXPECT_EQ(f.store().intValue(integer->key), c.after) << c.stored << " by " << c.direction;
    }
}

TEST(PresetsTabModel, Summaries) {
    ConversionSettings s = ConversionSettings::defaults();
    EXPECT_EQ(PresetsTabModel::presetSummary(s),
              QString::fromUtf8("Color · Stacked · 8-bit · gradients · speckle 5"));
    s.clustering = ConversionSettings::Clustering::watershed;
    s.hierarchicalMode = ConversionSettings::HierarchicalMode::cutout;
    s.colorPrecision = 6;
    s.maxColors = 24;
    // With gradients off, the summary names the 24 colours in the place where it said gradients
    // before.
    s.fitGradients = false;
    s.filterSpeckle = 2;
    EXPECT_EQ(PresetsTabModel::presetSummary(s),
              QString::fromUtf8("Watershed · Cutout · 6-bit · 24 colors · speckle 2"));
    // A black and white summary drops the layering, precision and colour parts, although the
    // settings still hold 6 bits and 24 colours from above.
    s.clustering = ConversionSettings::Clustering::blackAndWhite;
    s.outputStyle = ConversionSettings::OutputStyle::strokeEdges;
    s.filterSpeckle = 4;
    EXPECT_EQ(PresetsTabModel::presetSummary(s), QString::fromUtf8("Black & White · outlines · speckle 4"));
}

TEST(PresetsTabModel, DuplicateFindsAFreeNameAndStartsRenaming) {
    Fixture f;
    // Takes the first name a copy of Logo would get, so the duplicate has to move on to "Logo Copy
    // 2".
    saveCustomPresets({{u"Logo Copy"_s, ConversionSettings::defaults()}}, f.store());
    f.window.prepareOnAppear();
    f.presets.duplicatePreset(u"Logo"_s, *PresetManager::settings(u"Logo"_s));
    EXPECT_TRUE(f.window.customPresets().contains(u"Logo Copy 2"_s));
    EXPECT_EQ(f.presets.renamingPreset(), u"Logo Copy 2"_s);
    EXPECT_EQ(f.presets.draftName(), u"Logo Copy 2"_s);
    // Both "Logo Copy" and "Logo Copy 2" are now in use, so the next free number is 3.
    EXPECT_EQ(f.presets.uniquePresetName(u"Logo Copy"_s), u"Logo Copy 3"_s);
}

TEST(PresetsTabModel, RenameRules) {
    Fixture f;
    saveCustomPresets(
        {{u"Mine"_s, ConversionSettings::defaults()}, {u"Other"_s, ConversionSettings::defaults()}},
        f.store());
    f.window.prepareOnAppear();
    // Makes the preset the selected one, to show below that the selection follows both a rename
    // and a deletion.
    f.store().setValue(u"conversionPreset"_s, u"Mine"_s);
    f.presets.startRename(u"Mine"_s);
    // Names are trimmed before the check: blanks alone count as empty, and " Balanced " collides
    // with the built-in preset. "Other" belongs to the second custom preset. The remaining two are
    // refused although no custom preset here uses them.
    for (const QString& refused :
         {u"   "_s, u" Balanced "_s, u"Simplistic"_s, u"Illustration"_s, u"Other"_s}) {
        f.presets.setDraftName(refused);
        EXPECT_FALSE(f.presets.canCommitRename()) << refused.toStdString();
    }
    QSignalSpy updates(&AppEvents::shared(), &AppEvents::customPresetsUpdated);
    // Committing the unchanged name ends the renaming but changes nothing, so no update may be
    // announced.
    f.presets.setDraftName(u"Mine"_s);
    f.presets.commitRename();
    EXPECT_EQ(updates.size(), 0);
    EXPECT_FALSE(f.presets.renamingPreset());

    f.presets.startRename(u"Mine"_s);
    // Allowed because names are compared with their case: after trimming, "balanced" differs from
    // "Balanced".
    f.presets.setDraftName(u" balanced "_s);
    EXPECT_TRUE(f.presets.canCommitRename());
    f.presets.commitRename();
    EXPECT_EQ(updates.size(), 1);
    // The selection is stored by name and would point to a preset that no longer exists if the
    // rename didn't update it.
    EXPECT_EQ(f.store().stringValue(u"conversionPreset"_s), u"balanced"_s);
    EXPECT_TRUE(loadCustomPresets(f.store()).contains(u"balanced"_s));
    EXPECT_FALSE(loadCustomPresets(f.store()).contains(u"Mine"_s));

    // Deleting takes two steps here, asking and confirming. As the deleted preset was selected,
    // the selection falls back to the built-in "Balanced".
    f.presets.askToDelete(u"balanced"_s);
    f.presets.confirmDelete();
    EXPECT_EQ(updates.size(), 2);
    EXPECT_EQ(f.store().stringValue(u"conversionPreset"_s), u"Balanced"_s);
    // This call deletes at once, without the question, and still announces the change.
    f.presets.deletePreset(u"Other"_s);
    EXPECT_EQ(updates.size(), 3);
    EXPECT_EQ(PresetsTabModel::deleteMessage(u"X"_s), u"\"X\" will be removed. This can't be undone."_s);
}

TEST(PresetsTabModel, PickerRowsAndHidingAdvancedPresets) {
    Fixture f;
    saveCustomPresets({{u"zeta"_s, ConversionSettings::defaults()},
                       {u"Alpha"_s, ConversionSettings::defaults()},
                       {u"beta"_s, ConversionSettings::defaults()}},
                      f.store());
    f.window.prepareOnAppear();
    QStringList rows = f.presets.presetOptionRows();
    // Custom presets form the end of the list and are sorted by name, whatever order they were
    // saved in.
    EXPECT_EQ(rows.mid(rows.size() - 3), (QStringList{u"Alpha"_s, u"beta"_s, u"zeta"_s}));
    EXPECT_FALSE(rows.contains(u"Photo"_s));
    // A selected name that matches no preset gets a row of its own at the end, so the picker can
    // still show the selection.
    f.store().setValue(u"conversionPreset"_s, u"Gone"_s);
    EXPECT_EQ(f.presets.presetOptionRows().last(), u"Gone"_s);

    f.presets.setAdvancedMode(true);
    // Photo is listed only in advanced mode. Leaving that mode while it is selected has to move
    // the selection to a preset that remains visible.
    f.store().setValue(u"conversionPreset"_s, u"Photo"_s);
    f.presets.setAdvancedMode(false);
    EXPECT_EQ(f.store().stringValue(u"conversionPreset"_s), u"Balanced"_s);
}

TEST(DockIconPickerModel, SelectionAndMissingAssets) {
    IsolatedSettings settings;
    int iconsSet = 0;
    DockIconPickerModel model(
        settings.store(),
        [](const QString& name) {
            // A null image plays the part of an asset that can't be loaded.
            if (name == u"AppIconBlue"_s) return QImage();
            QImage image(8, 8, QImage::Format_ARGB32);
            image.fill(Qt::red);
            return image;
        },
        [&](const QImage&) { ++iconsSet; });
    EXPECT_EQ(model.selectedId(), u"default"_s);
    // Ids are case-sensitive, so "White" matches no option. Nothing is shown as selected then, not
    // even the default.
    settings.store().setValue(u"dockIcon"_s, u"White"_s);
    for (const auto& option : DockIconPickerModel::options()) EXPECT_FALSE(model.isSelected(option));
    const auto blue = DockIconPickerModel::options().at(3);
    EXPECT_TRUE(model.image(blue).isNull());
    // The choice is stored even though its image is null, but no icon may be set from that image.
    model.choose(u"blue"_s);
    EXPECT_EQ(settings.store().stringValue(u"dockIcon"_s), u"blue"_s);
    EXPECT_EQ(iconsSet, 0);
    model.choose(u"default"_s);
    EXPECT_EQ(iconsSet, 1);
    // An id that matches no option leads to the standard icon asset.
    EXPECT_EQ(DockIconPickerModel::dockIconAssetName(u"White"_s), u"AppIcon"_s);
    // The second column appears at exactly 164, so these two widths mark both sides of the limit.
    EXPECT_EQ(DockIconPickerModel::columnCount(163), 1);
    EXPECT_EQ(DockIconPickerModel::columnCount(164), 2);
    EXPECT_EQ(DockIconPickerModel::helpText(DockIconPickerModel::options().at(1)),
              u"Use the white taskbar icon"_s);
}

TEST(AboutTabModel, VersionAndCopyrightFallBackWhenTheBuildHasNone) {
    // An empty build number drops the brackets as well and doesn't leave an empty pair behind.
    EXPECT_EQ(AboutTabModel::versionLine(u"1.2"_s, u""_s), u"Version 1.2"_s);
    EXPECT_EQ(AboutTabModel::versionLine(u"1.2"_s, u"45"_s), u"Version 1.2 (45)"_s);
    // An empty text is replaced by a line built with the year of the given date, while a text that
    // is present comes back unchanged.
    EXPECT_EQ(AboutTabModel::copyrightLine(u""_s, QDate(2031, 1, 2)),
              QString::fromUtf8("\u00A9 2031 Harrowmark"));
    EXPECT_EQ(AboutTabModel::copyrightLine(u"© Someone"_s), u"© Someone"_s);
}
