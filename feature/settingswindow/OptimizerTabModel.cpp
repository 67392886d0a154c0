/*
 * Describes the optimizer options as a table of rows and moves their values between the settings
 * store and whatever draws those rows. value(), setValue(), step() and valueText() pick their
 * behaviour from a row's kind, so the table decides how an option is read, written and limited. No
 * option value is cached here: reads go to the store, and writes come back through its changed
 * signal, which the constructor filters into valuesChanged(). Applying a preset writes its values
 * out key by key, so the option keys hold the values in effect and the preset key only records a
 * name.
 */
#include "settingswindow/OptimizerTabModel.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

#include "settings/SVGOptimizationSettings.h"
#include "shell/SettingsStore.h"

using Key = SVGOptimizationSettings::DefaultsKey;

namespace {

// The range fields keep their struct defaults, because step() ignores rows of this kind.
OptimizerTabModel::Row toggle(const char* label, const QString& key, bool defaultValue) {
    return {QString::fromUtf8(label), key, OptimizerTabModel::RowKind::toggle, defaultValue};
}

// The default is wrapped as qint64 to match the toLongLong() that value() uses for integer rows.
// All four precision rows share the default 2 and the range 0 to 5 in steps of 1.
OptimizerTabModel::Row precision(const char* label, const QString& key) {
    return {QString::fromUtf8(label), key, OptimizerTabModel::RowKind::integer, qint64(2), 0, 5, 1, 0};
}

}  // namespace

const QList<OptimizerTabModel::Section>& OptimizerTabModel::optionSections() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Rows written out in full must follow the member order of Row: label, key, kind,
    // default, minimum, maximum, step, fraction digits. For decimal rows the fraction digits must
    // be fine enough for the step, since step() counts in units of that last digit: a step of
    // 0.001 with 2 digits would round to 0 units and the stepper would do nothing.
    static const QList<Section> sections{
        {QStringLiteral("Output"),
         {toggle("Responsive output", Key::responsive, false)},
         QStringLiteral(
             "Every SVG gets a viewBox, which is what lets it scale at all. Responsive also removes the "
             "fixed width and height, so the artwork fills whatever box a web page gives it.")},
        {QStringLiteral("Precision"),
         {precision("Path precision", Key::precision), precision("Numeric precision", Key::numericPrecision),
          precision("Coordinate precision", Key::coordinatePrecision),
          precision("Transform precision", Key::transformPrecision)},
         QString::fromUtf8(
             "Decimal places kept in path data, numbers, coordinates and transforms. Zero rounds "
             "everything to whole units \u2014 the smallest files, and the only setting that can "
             "visibly distort fine detail.")},
        {QStringLiteral("Element Removal"),
         {toggle("Remove metadata", Key::removeMetadata, true),
          toggle("Remove titles", Key::removeTitle, true),
          toggle("Remove descriptions", Key::removeDesc, true),
          toggle("Remove comments", Key::removeComments, true),
          toggle("Remove hidden elements", Key::removeHidden, true),
          toggle("Remove empty containers", Key::removeEmptyContainers, true),
          toggle("Remove unused definitions", Key::removeUnusedDefs, true)},
         QStringLiteral("Nothing here changes how the artwork draws.")},
        {QStringLiteral("Attributes"),
         {toggle("Remove empty attributes", Key::removeEmptyAttrs, true),
          toggle("Remove default attributes", Key::removeDefaultAttrs, true),
          toggle("Remove unused xmlns:xlink", Key::removeXmlnsXlink, true),
          toggle("Trim whitespace", Key::trimXmlSpace, true), toggle("Trim IDs", Key::trimIds, true)},
         QStringLiteral("Trimming IDs breaks anything outside the file that referenced them by name.")},
        {QStringLiteral("Paths & Colors"),
         {toggle("Merge paths", Key::mergePaths, true), toggle("Minify colors", Key::minifyColors, true),
          toggle("Collapse groups", Key::collapseGroups, true)},
         QStringLiteral("Merging paths that share a fill is usually the single biggest saving.")},
        {QStringLiteral("Advanced"),
         {toggle("Advanced path rewriting", Key::enableAdvancedPathRewriting, false),
          toggle("Context-aware precision", Key::contextAwarePrecision, false),
          toggle("Remove leading zeros", Key::removeLeadingZeros, false),
          {QStringLiteral("Polyline threshold"), Key::polylineDetectionThreshold, RowKind::decimal, 0.1, 0.01,
           1.0, 0.01, 2},
          {QStringLiteral("Path smoothing"), Key::pathSmoothingTolerance, RowKind::decimal, 0.01, 0.001, 0.1,
           0.001, 3}},
         QStringLiteral(
             "Path rewriting looks for curves it can restate as straight runs. Context-aware precision "
             "keeps coordinates and transforms on separate budgets.")},
    };
    return sections;
}

const QStringList& OptimizerTabModel::presetTitles() {
    // Kept parallel to presetValues(): presetIndex() returns a position in that list, so both
    // lists must change together and in the same order.
    static const QStringList titles{QStringLiteral("Conservative"), QStringLiteral("Balanced"),
                                    QStringLiteral("Aggressive")};
    return titles;
}

const QStringList& OptimizerTabModel::presetValues() {
    static const QStringList values{QStringLiteral("conservative"), QStringLiteral("balanced"),
                                    QStringLiteral("aggressive")};
    return values;
}

QString OptimizerTabModel::presetFooter() {
    return QStringLiteral(
        "A preset sets everything below. Adjust anything and it stays that way until you reset.");
}

QString OptimizerTabModel::resetHelp() {
    return QStringLiteral("Discard the changes below and go back to this preset's own settings");
}

void OptimizerTabModel::applyOptimizationPreset(SettingsStore& store, const QString& rawValue) {
    using Preset = SVGOptimizationSettings::Preset;
    // The fallback differs from presetIndex(): an unknown name such as "custom" is applied as
    // Balanced here, while presetIndex() reports -1 for it.
    const Preset preset = rawValue == u"conservative" ? Preset::conservative
                          : rawValue == u"aggressive" ? Preset::aggressive
                                                      : Preset::balanced;
    // Each write below is separate, so a listener on the store can run while some keys still hold
    // the previous preset's values. An option added to the presets needs a line here, or choosing
    // a preset leaves its old value in place.
    const SVGOptimizationSettings s(preset);
    store.setValue(Key::removeMetadata, s.removeMetadata);
    store.setValue(Key::precision, s.precision);
    store.setValue(Key::mergePaths, s.mergePaths);
    store.setValue(Key::removeHidden, s.removeHidden);
    store.setValue(Key::minifyColors, s.minifyColors);
    store.setValue(Key::removeEmptyAttrs, s.removeEmptyAttrs);
    store.setValue(Key::removeEmptyContainers, s.removeEmptyContainers);
    store.setValue(Key::collapseGroups, s.collapseGroups);
    store.setValue(Key::removeComments, s.removeComments);
    store.setValue(Key::trimIds, s.trimIds);
    store.setValue(Key::removeTitle, s.removeTitle);
    store.setValue(Key::removeDesc, s.removeDesc);
    store.setValue(Key::removeUnusedDefs, s.removeUnusedDefs);
    store.setValue(Key::trimXmlSpace, s.trimXmlSpace);
    store.setValue(Key::removeDefaultAttrs, s.removeDefaultAttrs);
    store.setValue(Key::removeXmlnsXlink, s.removeXmlnsXlink);
    store.setValue(Key::numericPrecision, s.numericPrecision);
    store.setValue(Key::enableAdvancedPathRewriting, s.enableAdvancedPathRewriting);
    store.setValue(Key::polylineDetectionThreshold, s.polylineDetectionThreshold);
    store.setValue(Key::pathSmoothingTolerance, s.pathSmoothingTolerance);
    store.setValue(Key::coordinatePrecision, s.coordinatePrecision);
    store.setValue(Key::transformPrecision, s.transformPrecision);
    store.setValue(Key::contextAwarePrecision, s.contextAwarePrecision);
    store.setValue(Key::removeLeadingZeros, s.removeLeadingZeros);
}

OptimizerTabModel::OptimizerTabModel(SettingsStore& store, QObject* parent)
    : QObject(parent), m_store(store) {
    // valuesChanged() carries no key, so listeners re-read what they show. A key missing from
    // optionKeys() would still be stored by setValue(), but its change would not be announced
    // here.
    connect(&m_store, &SettingsStore::changed, this, [this](const QString& key) {
        if (key == Key::preset || SVGOptimizationSettings::optionKeys().contains(key)) emit valuesChanged();
    });
}

int OptimizerTabModel::presetIndex() const {
    // An absent preset key counts as "balanced" and gives index 1. resetOptimizationToPreset()
    // uses the same fallback, so the preset shown and the preset applied agree.
    return presetValues().indexOf(m_store.stringValue(Key::preset, QStringLiteral("balanced")));
}

void OptimizerTabModel::choosePreset(int index) {
    // An index of -1, as presetIndex() gives for an unknown preset, is dropped here and leaves the
    // store untouched.
    if (index < 0 || index >= presetValues().size()) return;
    // The name goes in before the option values, so a listener woken by one of the option writes
    // already reads the new preset.
    m_store.setValue(Key::preset, presetValues().at(index));
    applyOptimizationPreset(m_store, presetValues().at(index));
}

void OptimizerTabModel::resetOptimizationToPreset() {
    // Clearing first matters for the responsive option, which no preset writes: once its key is
    // gone, its row shows the default false again. choosePreset() skips this step and so keeps the
    // user's responsive choice.
    SVGOptimizationSettings::resetDefaults(m_store);
    applyOptimizationPreset(m_store, m_store.stringValue(Key::preset, QStringLiteral("balanced")));
}

QVariant OptimizerTabModel::value(const Row& row) const {
    switch (row.kind) {
        case RowKind::toggle:
            // Each kind is read through the getter of its own type, with the row's default
            // converted to that type for an absent key.
            return m_store.boolValue(row.key, row.defaultValue.toBool());
        case RowKind::integer:
            return m_store.intValue(row.key, row.defaultValue.toLongLong());
        case RowKind::decimal:
            return m_store.doubleValue(row.key, row.defaultValue.toDouble());
    }
    // The switch handles each RowKind, so this is reached only by a value outside the enum and
    // gives an invalid QVariant.
    return {};
}

void OptimizerTabModel::setValue(const Row& row, const QVariant& value) {
    switch (row.kind) {
        case RowKind::toggle:
            // The variant is converted to the row's type before storing, so the key gets the type
            // value() reads back, even if a control passes, say, an int for a decimal row.
            m_store.setValue(row.key, value.toBool());
            break;
        case RowKind::integer:
            m_store.setValue(row.key, value.toLongLong());
            break;
        case RowKind::decimal:
            m_store.setValue(row.key, value.toDouble());
            break;
    }
}

void OptimizerTabModel::step(const Row& row, int direction) {
    // A stored value outside the range steps back to the nearer end.
    if (row.kind == RowKind::integer) {
        const qint64 current = value(row).toLongLong();
        const qint64 low = qint64(row.minimum), high = qint64(row.maximum);
        // Clamping the target, not the current value, is what brings a stray value back: with a
        // range of 0 to 5 and a stored 9, a step down aims at 8 and lands on 5.
        const qint64 next = std::clamp(current + direction, low, high);
        // Nothing is written at an end of the range, nor when clamping would move against the
        // requested direction: from a stored 9, a step up clamps to 5, and 5 - 9 is negative, so
        // the 9 stays.
        if (next == current || (next - current) * direction < 0) return;
        setValue(row, next);
    } else if (row.kind == RowKind::decimal) {
        // Counted in whole steps, so repeated steps never drift off the grid.
        const double scale = std::pow(10.0, row.fractionDigits);
        // With 2 fraction digits the scale is 100, so 0.1 becomes 10 units, one step of 0.01 is 1
        // unit, and a step up stores 11 / 100 = 0.11. A stored value between grid points is
        // rounded first: 0.104 also counts as 10 and steps up to 0.11.
        const qint64 current = std::llround(value(row).toDouble() * scale);
        const qint64 low = std::llround(row.minimum * scale), high = std::llround(row.maximum * scale);
        const qint64 units = std::clamp(current + direction * std::llround(row.step * scale), low, high);
        if (units == current || (units - current) * direction < 0) return;
        setValue(row, double(units) / scale);
    }
}

QString OptimizerTabModel::valueText(const Row& row) const {
    switch (row.kind) {
        // A toggle has no number to show beside it.
        case RowKind::toggle:
            return {};
        case RowKind::integer:
            return QString::number(value(row).toLongLong());
        case RowKind::decimal:
            // The digit count is fixed, so 0.1 with 2 digits reads "0.10", or "0,10" where the
            // locale uses a decimal comma.
            return QLocale().toString(value(row).toDouble(), 'f', row.fractionDigits);
    }
    return {};
}
