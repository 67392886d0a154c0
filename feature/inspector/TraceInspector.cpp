/*
 * Holds the working trace settings and turns edits from controls, presets and the settings store
 * into onSettingsChanged signals. The inputs come first, then seed() picks the starting preset and
 * sends the opening settings; until then report() sends nothing. Later edits change m_settings and
 * pass through settingsDidChange() to report(), which adds the stored color reduction, drops
 * repeats and marks the change as editing or committed. Stored options are written straight to the
 * store and take effect when storeChanged() hears of them. Trace progress returns through
 * setStatus(), feeding the header text and deciding how slider drags are reported.
 */
#include "inspector/TraceInspector.h"

#include <algorithm>

#include "mainwindow/FormatDuration.h"
#include "settings/CustomPresets.h"
#include "settings/PresetManager.h"
#include "settings/SVGOptimizationSettings.h"
#include "shell/SettingsStore.h"

using namespace Qt::StringLiterals;

namespace {

// Both the fallback for an unset stored preset and the last choice in seed(). The SVG optimization
// level has its own lower-case "balanced", and the two spellings are not interchangeable.
const QString balanced = u"Balanced"_s;

// Plain string order: Unicode code points after canonical composition, case
// first. Not UTF-16 units (they misorder characters beyond U+FFFF) and not
// the locale's collation.
bool codePointLess(const QString& a, const QString& b) {
    // Composing first makes an "é" typed as one character equal to one typed as "e" plus an
    // accent. Going to UCS-4 matters for surrogate pairs: U+1F600 starts with the unit D83D, so by
    // UTF-16 it would sort before U+FF5E, while by code point it sorts after.
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

}  // namespace

QString TraceInspector::rawValue(Tab tab) {
    return tab == Tab::info ? u"info"_s : u"trace"_s;
}

QString TraceInspector::title(Tab tab) {
    return tab == Tab::info ? u"Info"_s : u"Trace"_s;
}

// Inverse of rawValue(), so the two must keep the same strings. Matching is exact; any other text
// gives no tab, and currentTab() then falls back to Trace without rewriting the stored value.
std::optional<TraceInspector::Tab> TraceInspector::tabFromRawValue(const QString& raw) {
    if (raw == u"trace"_s) return Tab::trace;
    if (raw == u"info"_s) return Tab::info;
    return std::nullopt;
}

// The cached values are read before the connection is made, so the first store notification is
// compared with the state at construction. storeChanged() needs them to tell a real change from a
// write of the same value.
TraceInspector::TraceInspector(SettingsStore& store, QObject* parent) : QObject(parent), m_store(store) {
    m_cachedQuantizeEnabled = quantizeColorsEnabled();
    m_cachedQuantizeCount = quantizeColorCount();
    m_cachedResponsive = responsiveOutput();
    connect(&m_store, &SettingsStore::changed, this, &TraceInspector::storeChanged);
}

// MARK: inputs

void TraceInspector::setActualPreset(const std::optional<QString>& name) {
    // Read by seed() to choose the first selection. It announces nothing, and a name set after
    // seeding does not move the selection, so it has to arrive before seed().
    m_actualPreset = name;
}

void TraceInspector::setOpeningSettings(const std::optional<ConversionSettings>& settings) {
    // Also consumed by seed(), where these values replace the chosen preset's settings and the
    // stored color reduction.
    m_openingSettings = settings;
}

void TraceInspector::setAvailablePresets(const QMap<QString, ConversionSettings>& presets) {
    if (presets == m_availablePresets) return;
    m_availablePresets = presets;
    emit changed();
}

void TraceInspector::setInfo(const TraceInfo& info) {
    if (info == m_info) return;
    m_info = info;
    emit changed();
}

void TraceInspector::setStatus(const TraceStatus& status) {
    if (status == m_status) return;
    // Stored before statusDidChange() and changed() run, so listeners that ask for header() get
    // the new status.
    m_status = status;
    // The status the inspector is shown with is not looked at.
    if (m_didSeed) statusDidChange(status);
    emit changed();
}

// MARK: stored settings

QString TraceInspector::selectedTab() const {
    return StoredSettings::previewInspectorTab.read(m_store);
}

void TraceInspector::setSelectedTab(const QString& raw) {
    StoredSettings::previewInspectorTab.write(m_store, raw);
}

TraceInspector::Tab TraceInspector::currentTab() const {
    return tabFromRawValue(selectedTab()).value_or(Tab::trace);
}

QString TraceInspector::globalConversionPreset() const {
    return m_store.stringValue(PresetManager::conversionPresetKey, balanced);
}

bool TraceInspector::quantizeColorsEnabled() const {
    return StoredSettings::quantizeColorsEnabled.read(m_store);
}

qint64 TraceInspector::quantizeColorCount() const {
    return StoredSettings::quantizeColorCount.read(m_store);
}

bool TraceInspector::autoOptimizeEnabled() const {
    return StoredSettings::autoOptimizeEnabled.read(m_store);
}

QString TraceInspector::svgOptimizationPreset() const {
    return m_store.stringValue(SVGOptimizationSettings::DefaultsKey::preset, u"balanced"_s);
}

bool TraceInspector::responsiveOutput() const {
    return m_store.boolValue(SVGOptimizationSettings::DefaultsKey::responsive, false);
}

void TraceInspector::setResponsiveOutput(bool on) {
    // Only writes the store. The retrace and the changed() signal follow from storeChanged(), so a
    // write to the same key from elsewhere has the same effect.
    m_store.setValue(SVGOptimizationSettings::DefaultsKey::responsive, on);
}

bool TraceInspector::showAdvancedCurves() const {
    return StoredSettings::previewInspectorAdvancedCurves.read(m_store);
}

void TraceInspector::setShowAdvancedCurves(bool expanded) {
    StoredSettings::previewInspectorAdvancedCurves.write(m_store, expanded);
}

// Folds two stored values, a switch and a level, into one choice for a picker. While the switch is
// off the level stays hidden behind "off".
QString TraceInspector::optimizationLevel() const {
    return autoOptimizeEnabled() ? svgOptimizationPreset() : u"off"_s;
}

void TraceInspector::setOptimizationLevel(const QString& level) {
    if (level == u"off"_s) {
        // The stored level is left alone, so "off" is never written as a level and the earlier one
        // is still there if only the switch is turned on again.
        m_store.setValue(autoOptimizeEnabledKey, false);
        return;
    }
    m_store.setValue(autoOptimizeEnabledKey, true);
    m_store.setValue(SVGOptimizationSettings::DefaultsKey::preset, level);
}

void TraceInspector::storeChanged(const QString& key) {
    // Color reduction lives in the store and not in m_settings, yet it is part of what report()
    // sends, so a change here counts as a settled edit. The caches are updated even before
    // seeding, when report() itself does nothing.
    if (key == quantizeColorsEnabledKey || key == quantizeColorCountKey) {
        const bool enabled = quantizeColorsEnabled();
        const qint64 count = quantizeColorCount();
        if (enabled == m_cachedQuantizeEnabled && count == m_cachedQuantizeCount) return;
        m_cachedQuantizeEnabled = enabled;
        m_cachedQuantizeCount = count;
        report(TraceChange::committed);
    } else if (key == SVGOptimizationSettings::DefaultsKey::responsive) {
        const bool responsive = responsiveOutput();
        if (responsive == m_cachedResponsive) return;
        m_cachedResponsive = responsive;
        // Not a tracing option: never part of a report, but the SVG changes.
        if (m_didSeed) emit onRetrace();
    } else if (key != tabKey && key != PresetManager::advancedModeKey && key != advancedCurvesKey &&
               key != autoOptimizeEnabledKey && key != SVGOptimizationSettings::DefaultsKey::preset) {
        // Keys the inspector does not show end here. The display-only keys tested above fall
        // through to changed() without a report, since they alter what is drawn or what happens on
        // saving, not the trace.
        return;
    }
    emit changed();
}

// MARK: settings and reporting

void TraceInspector::setSettings(const ConversionSettings& settings) {
    // Stops equal values from causing signals. For a real change, listeners hear changed() first
    // and the report comes second. m_baseline is not touched, so it keeps the values of the preset
    // last applied or saved.
    if (settings == m_settings) return;
    m_settings = settings;
    emit changed();
    settingsDidChange();
}

ConversionSettings TraceInspector::reportedSettings() const {
    // Works on a copy: the stored color reduction is laid over it for the report, while m_settings
    // keeps its own values. Comparisons in report() use this combined form, so a change on either
    // side is noticed.
    ConversionSettings reported = m_settings;
    reported.setColorQuantization(quantizeColorsEnabled(), quantizeColorCount());
    return reported;
}

void TraceInspector::seed() {
    // Runs once per object. m_didSeed stays false until the end, so the store writes,
    // applyPreset() and setSettings() below send no reports of their own and a single seeded
    // report goes out with the final state.
    if (m_didSeed) return;

    const qint64 stored = quantizeColorCount();
    const qint64 normalized =
        ConversionSettings::normalizedColorCount(stored, StoredSettings::quantizeColorCount.defaultValue);
    // A missing key is written even when the value read is already normal, so after seeding the
    // store holds an explicit count.
    if (!m_store.contains(quantizeColorCountKey) || stored != normalized)
        m_store.setValue(quantizeColorCountKey, normalized);

    // The order of preference is the preset given by setActualPreset(), then the global one, then
    // Balanced. Both names are made canonical before the lookup, because the map is searched by
    // exact key. Balanced is taken without a lookup, and applyPreset() can still resolve it
    // through PresetManager.
    std::optional<QString> actual;
    if (m_actualPreset) actual = PresetManager::canonicalName(*m_actualPreset);
    const QString global = PresetManager::canonicalName(globalConversionPreset());
    QString chosen = balanced;
    if (actual && m_availablePresets.contains(*actual))
        chosen = *actual;
    else if (m_availablePresets.contains(global))
        chosen = global;

    m_selectedPreset = chosen;
    applyPreset(chosen);

    // Must come after applyPreset(), which would otherwise overwrite these values. The baseline
    // remains the preset's, so opening settings that differ from the preset count as changes to
    // it. The color reduction fields go to the store because reportedSettings() takes them from
    // there.
    if (m_openingSettings) {
        setSettings(*m_openingSettings);
        m_store.setValue(quantizeColorsEnabledKey, m_openingSettings->quantizeColors);
        m_store.setValue(quantizeColorCountKey, ConversionSettings::normalizedColorCount(
                                                    m_openingSettings->quantizedColorCount,
                                                    StoredSettings::quantizeColorCount.defaultValue));
    }

    // Set before the signals, so an edit made by a listener in response is reported. Recording the
    // seeded report as the last one keeps an immediate committed report of the same settings from
    // being sent again.
    m_didSeed = true;
    const ConversionSettings reported = reportedSettings();
    m_lastReported = reported;
    m_lastChange = TraceChange::seeded;
    emit changed();
    emit onSettingsChanged(m_selectedPreset, reported, TraceChange::seeded);
}

void TraceInspector::applyPreset(const QString& name) {
    // Available presets win over PresetManager's own under the same name. If neither knows the
    // name, settings and baseline both stay as they were.
    std::optional<ConversionSettings> found;
    if (const auto it = m_availablePresets.constFind(name); it != m_availablePresets.constEnd())
        found = it.value();
    else
        found = PresetManager::settings(name);
    if (!found) return;

    // Has to be worked out before m_settings is overwritten. changed() is sent even when the
    // settings are equal, because the baseline may have moved; the report is skipped in that case.
    const bool settingsChange = !(*found == m_settings);
    m_settings = *found;
    m_baseline = *found;
    emit changed();
    if (settingsChange) settingsDidChange();
}

void TraceInspector::report(TraceChange change) {
    if (!m_didSeed) return;
    // Example of a drag: moving a value from 1 to 2 to 3 sends two editing reports. On release the
    // settings still equal the last report, but that one was editing, so the committed report
    // passes and the full trace can follow. A second committed report with the same settings is
    // dropped, as is the release of a drag that changed nothing.
    const ConversionSettings reported = reportedSettings();
    if (m_lastReported && *m_lastReported == reported) {
        // Only the committed report that closes a drag repeats the last one.
        if (change != TraceChange::committed || m_lastChange != TraceChange::editing) return;
    }
    m_lastReported = reported;
    m_lastChange = change;
    emit onSettingsChanged(m_selectedPreset, reported, change);
}

void TraceInspector::settingsDidChange() {
    report(m_isInteracting ? TraceChange::editing : TraceChange::committed);
}

void TraceInspector::sliderEditingChanged(bool editing, bool refit) {
    // While no full trace has been timed, the duration is empty and the drag uses editing reports.
    // With a refit slider and a last full trace under the limit, each move is reported as
    // committed instead, and the report on release is then dropped as a repeat. The interaction
    // flag is cleared before that last report, so later edits count as settled.
    const bool quickFullTrace = m_lastFullDuration && *m_lastFullDuration < quickFullTraceSeconds;
    m_isInteracting = editing && !(refit && quickFullTrace);
    if (!editing) report(TraceChange::committed);
}

void TraceInspector::statusDidChange(const TraceStatus& status) {
    // Proxy and unfinished traces are skipped, since a proxy's short time would make full traces
    // look quick enough to run during a drag. A status without a duration keeps the earlier
    // measurement.
    if (!status.isTracing && !status.isProxy && status.duration) m_lastFullDuration = status.duration;
}

// MARK: presets

QStringList TraceInspector::presetOptions() const {
    // Built-in presets come first, filtered by advanced mode, then the custom ones. A custom
    // preset is a key of m_availablePresets that is not a built-in name, so built-ins hidden by
    // the filter do not reappear among the custom rows.
    QStringList rows;
    for (const PresetMetadata& preset : PresetManager::presets(PresetManager::isAdvancedModeEnabled(m_store)))
        rows << preset.name;

    QStringList custom;
    const QMap<QString, ConversionSettings>& builtIn = ConversionSettings::presetsByName();
    for (auto it = m_availablePresets.constBegin(); it != m_availablePresets.constEnd(); ++it) {
        if (!builtIn.contains(it.key())) custom << it.key();
    }
    std::sort(custom.begin(), custom.end(), codePointLess);
    rows << custom;

    // Keeps the selection in the list when the filter hides it or when a newly saved preset has
    // not yet arrived through setAvailablePresets(). Without this row a picker would have nothing
    // to show as selected.
    if (!rows.contains(m_selectedPreset)) rows << m_selectedPreset;
    return rows;
}

void TraceInspector::selectPreset(const QString& name) {
    // Choosing the current preset again does not undo edits; reset() does that. The first
    // changed() goes out with the new name and the old settings, and applyPreset() sends another
    // once the settings are in place.
    if (name == m_selectedPreset) return;
    m_selectedPreset = name;
    emit changed();
    applyPreset(name);
}

void TraceInspector::reset() {
    // Restores m_settings only. The color reduction switch and count live in the store and keep
    // their values.
    applyPreset(m_selectedPreset);
}

QString TraceInspector::saveAsPresetHelpText() const {
    return canSaveAsPreset() ? u"Keep these settings as a preset of your own"_s
                             : u"Change something first — a preset of the same settings would be a copy"_s;
}

QString TraceInspector::suggestedPresetName() const {
    const QString base = m_selectedPreset + u" Copy"_s;
    if (!m_availablePresets.contains(base)) return base;
    // Numbering starts at 2 because the unnumbered name counts as the first copy: with "Logo Copy"
    // and "Logo Copy 2" taken, the result is "Logo Copy 3". The loop ends because the map is
    // finite.
    for (qint64 n = 2;; ++n) {
        const QString candidate = base + u' ' + QString::number(n);
        if (!m_availablePresets.contains(candidate)) return candidate;
    }
}

void TraceInspector::beginSavePreset() {
    m_newPresetName = suggestedPresetName();
    m_savePresetError.clear();
    m_showingSavePreset = true;
    emit changed();
}

void TraceInspector::setNewPresetName(const QString& name) {
    if (name == m_newPresetName) return;
    m_newPresetName = name;
    emit changed();
}

bool TraceInspector::canSavePreset() const {
    // Trimmed here and again in savePreset(), so a name of spaces alone is refused and the stored
    // key has no outer blanks. m_newPresetName keeps the text as typed.
    const QString name = m_newPresetName.trimmed();
    // The lookup maps the legacy names too, so they are refused as well.
    return !name.isEmpty() && !PresetManager::preset(name);
}

bool TraceInspector::savePreset() {
    if (!canSavePreset()) return false;
    const QString name = m_newPresetName.trimmed();

    // The custom presets are loaded afresh and written back as a whole, so the other entries
    // survive. The stored value is reportedSettings(), which includes the color reduction in
    // force, not the bare m_settings.
    CustomPresetMap presets = loadCustomPresets(m_store);
    presets.insert(name, reportedSettings());
    if (!saveCustomPresets(presets, m_store)) {
        // Nothing was stored: keep the sheet open and the selection as it was.
        m_savePresetError = u"The preset could not be saved."_s;
        emit changed();
        return false;
    }

    // Reached only after the store accepted the preset. The current settings become the new
    // baseline, and all state, including the closed sheet, is in place before the signals go out.
    m_selectedPreset = name;
    m_baseline = m_settings;
    m_showingSavePreset = false;
    m_savePresetError.clear();
    emit changed();
    // Straight to the preview: the last report stays what it was.
    emit onSettingsChanged(name, reportedSettings(), TraceChange::seeded);
    return true;
}

void TraceInspector::cancelSavePreset() {
    if (!m_showingSavePreset) return;
    m_showingSavePreset = false;
    m_savePresetError.clear();
    emit changed();
}

// MARK: option sections

QString TraceInspector::sectionTitle(InspectorSection section) {
    // There is no default case, so a compiler can warn when a section is added without a title.
    // The empty return covers values outside the enumeration.
    switch (section) {
        case InspectorSection::preset:
            return u"Preset"_s;
        case InspectorSection::image:
            return u"Image"_s;
        case InspectorSection::regions:
            return u"Regions"_s;
        case InspectorSection::color:
            return u"Color"_s;
        case InspectorSection::curves:
            return u"Curves"_s;
        case InspectorSection::output:
            return u"Output"_s;
        case InspectorSection::svgOptimization:
            return u"SVG Optimization"_s;
    }
    return {};
}

const QList<InspectorSection>& TraceInspector::traceSections() {
    static const QList<InspectorSection> sections{InspectorSection::preset,         InspectorSection::image,
                                                  InspectorSection::regions,        InspectorSection::color,
                                                  InspectorSection::curves,         InspectorSection::output,
                                                  InspectorSection::svgOptimization};
    return sections;
}

QString TraceInspector::sectionFooter(InspectorSection section) const {
    // The text follows the current state, so it has to be asked for again after changed(). Regions
    // depends on the clustering mode, and Color, Curves, Output and SVG Optimization each check
    // one special condition before their general text.
    switch (section) {
        case InspectorSection::preset:
            return u"Rename, duplicate and delete presets in Settings → Presets."_s;
        case InspectorSection::image:
            return u"Remove background clears the color at the image edges, and the checkerboard shows what "
                   u"was "
                   u"lifted; Tolerance is how far a pixel may stray from that color and still go. Subject "
                   u"only "
                   u"lifts the main subject off its background, for stickers and cut-outs. Upscale Auto "
                   u"doubles "
                   u"an image under "_s +
                   QString::number(ConversionSettings::autoUpscaleSideLimit) +
                   u" px on its longer side, where a small icon has too few edge pixels to fit curves "
                   u"through, "
                   u"and leaves larger ones alone; 2× always doubles, Off never. Enhance cleans up and "
                   u"sharpens a "
                   u"small image before tracing, works on images up to "_s +
                   QString::number(1024) +
                   u" px, and is meant for flat illustration, not pixel art or photos. Denoise smooths the "
                   u"grain "
                   u"an image generator leaves in flat areas."_s;
        case InspectorSection::regions:
            switch (m_settings.clustering) {
                case ConversionSettings::Clustering::colorCluster:
                    return u"Layer step is the color distance that starts a new region: larger means fewer, "
                           u"broader "
                           u"bands. Cutout gives each color exactly one region, Stacked layers them so every "
                           u"outline stays whole. Speckle discards patches smaller than this."_s;
                case ConversionSettings::Clustering::blackAndWhite:
                    return u"Black & White traces the dark parts of the image as one color against the "
                           u"background; Trace light areas makes the light parts the shape instead. "
                           u"Threshold is "
                           u"the brightness where the cut falls: lower it to keep only the darkest pixels, "
                           u"raise "
                           u"it to pull in mid-tones. Adaptive threshold judges each pixel against its "
                           u"surroundings instead, which copes with uneven lighting and fading backdrops. "
                           u"Speckle "
                           u"discards patches smaller than this."_s;
                case ConversionSettings::Clustering::watershed:
                    return u"Watershed cuts along edges rather than by color; higher detail keeps more "
                           u"regions. "
                           u"Layer step is the color distance that starts a new region; Cutout gives each "
                           u"color "
                           u"exactly one region, Stacked layers them."_s;
            }
            return {};
        // The toolbar note appears only while Max colors is 0, because a Max colors value of its
        // own takes over from the toolbar's cap.
        case InspectorSection::color:
            // The stored count as the user set it, not the normalised one reported.
            if (quantizeColorsEnabled() && m_settings.maxColors == 0)
                return u"Reduce colors is on in the toolbar, so the palette is capped at "_s +
                       QString::number(quantizeColorCount()) +
                       u" here too. Max colors, when set, takes over."_s;
            return u"Gradients paint a region with a fitted ramp instead of one flat color wherever its "
                   u"color "
                   u"actually ramps. Max colors merges the flat fills down to a palette after tracing. Clean "
                   u"bands "
                   u"straightens the jitter along a region's edge before the curves are fitted."_s;
        case InspectorSection::curves:
            if (showAdvancedCurves())
                return u"The defaults serve almost every image; Simplify supersedes them. Corner is the "
                       u"angle "
                       u"below which a bend is kept sharp, Segment the shortest run fitted as one curve, "
                       u"Splice how "
                       u"far a curve may be joined to the next."_s;
            return u"Simplify re-fits each outline with the fewest curves that stay within this distance of "
                   u"it — "
                   u"1 px is invisible and halves the node count. Circles and rectangles are written as "
                   u"themselves "
                   u"when a region fits one."_s;
        case InspectorSection::output:
            if (m_settings.outputStyle == ConversionSettings::OutputStyle::strokeEdges)
                return u"Outlines only strokes each region's edge once and fills nothing, for cutting "
                       u"machines "
                       u"and line art."_s;
            return u"Group by color is what lets an editor select every region of one color at once. Path "
                   u"precision is the decimals kept per coordinate; Optimize is the tracer's own clean-up of "
                   u"the "
                   u"document."_s;
        case InspectorSection::svgOptimization:
            if (showsAggressiveWarning())
                return u"Aggressive rounds coordinates to whole numbers. It makes the smallest files and can "
                       u"visibly distort fine detail — check the result at high zoom."_s;
            return u"Optimization runs when you save. Responsive keeps the viewBox and drops the fixed size, "
                   u"which "
                   u"is what lets the SVG fill whatever box a page gives it."_s;
    }
    return {};
}

bool TraceInspector::showsAggressiveWarning() const {
    // Both parts are needed: the stored level can still be "aggressive" while optimization is off,
    // and then no warning applies.
    return autoOptimizeEnabled() && svgOptimizationPreset() == u"aggressive"_s;
}

// Returns a pointer into the shared control list, which the caller does not own, or null for an
// unknown id. The first match wins, so ids have to be unique for each control to be reachable.
const InspectorControl* TraceInspector::control(const QString& id) {
    for (const InspectorControl& control : inspectorControls()) {
        if (control.id == id) return &control;
    }
    return nullptr;
}

QVariant TraceInspector::controlValue(const QString& id) const {
    const InspectorControl* found = control(id);
    return found ? found->read(*this) : QVariant();
}

void TraceInspector::setControlValue(const QString& id, const QVariant& value) {
    const InspectorControl* found = control(id);
    if (!found) return;
    // Only snapped sliders are rounded and clamped here, since their widget moves freely. All
    // other controls, stepped sliders included, pass the value on as given.
    if (found->kind == InspectorControl::Kind::slider &&
        found->variant == InspectorControl::Variant::snapped) {
        found->write(*this, QVariant(found->snapped(value.toDouble())));
        return;
    }
    found->write(*this, value);
}

QString TraceInspector::controlValueText(const QString& id) const {
    const InspectorControl* found = control(id);
    if (!found || found->kind != InspectorControl::Kind::slider) return {};
    return found->valueText(found->read(*this).toDouble());
}

bool TraceInspector::isControlVisible(const QString& id) const {
    const InspectorControl* found = control(id);
    // An unknown id counts as hidden. Only the predicate is asked; the control's group is not
    // looked at, so the expanded state of a disclosure matters here only if the predicate tests
    // it.
    return found && (!found->visibleWhen || found->visibleWhen(*this));
}

bool TraceInspector::isControlEnabled(const QString& id) const {
    const InspectorControl* found = control(id);
    return found && (!found->enabledWhen || found->enabledWhen(*this));
}

int TraceInspector::selectedOptionIndex(const QString& id) const {
    const InspectorControl* found = control(id);
    if (!found) return -1;
    const QVariant value = found->read(*this);
    // Options are matched by comparing QVariants, so their values must have the form that read()
    // returns. The result is -1 for an unknown id, a control without options or a stored value
    // that no option has.
    for (qsizetype i = 0; i < found->options.size(); ++i) {
        if (found->options[i].value == value) return static_cast<int>(i);
    }
    return -1;
}

void TraceInspector::chooseOption(const QString& id, int index) {
    const InspectorControl* found = control(id);
    // An index of -1, which selectedOptionIndex() gives for no match, is ignored like any other
    // index out of range.
    if (!found || index < 0 || index >= found->options.size()) return;
    found->write(*this, found->options[index].value);
}

// MARK: status header

TraceInspector::Header TraceInspector::header(const QDateTime& now) const {
    // The order of the tests sets the priority: a running trace hides the proxy note and the last
    // duration, and a proxy result hides the duration. The time is passed in, so the caller
    // decides when the text advances. A start 2300 ms before now gives 2.3 s and the text with a
    // duration.
    if (m_status.isTracing) {
        if (m_status.startedAt) {
            const double elapsed = static_cast<double>(m_status.startedAt->msecsTo(now)) / 1000.0;
            return {Header::Kind::tracingSince, tracingText(elapsed), true};
        }
        return {Header::Kind::tracing, u"Tracing…"_s, true};
    }
    if (m_status.isProxy)
        return {Header::Kind::proxy,
                u"Preview at "_s + QString::number(m_status.proxyMaxDimension.value_or(0)) + u" px"_s, false};
    if (m_status.duration)
        return {Header::Kind::traced, u"Traced in "_s + formatDuration(*m_status.duration), false};
    return {Header::Kind::idle, u"Changes trace as you make them."_s, false};
}

QString TraceInspector::tracingText(double elapsedSeconds) {
    // A start later than the given time counts as zero. Short traces show no figure: 1.4 s gives
    // the plain text, 1.5 s the one with the duration.
    const double elapsed = std::max(0.0, elapsedSeconds);
    if (elapsed >= 1.5) return u"Tracing… "_s + formatDuration(elapsed);
    return u"Tracing…"_s;
}

void TraceInspector::stop() {
    // Only asks for the stop. The status stays at tracing until setStatus() brings a new one.
    if (m_status.isTracing) emit onStop();
}

QKeySequence TraceInspector::copySVGShortcut() {
    // Qt maps CTRL to the Command key and ALT to Option on macOS, so one definition serves every
    // platform.
    return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C);
}
