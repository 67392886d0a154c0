/*
 * Holds the option set for the SVG optimizer and moves it between four forms: built-in preset
 * rows, individual keys in the settings store, command-line arguments and a JSON object. A load
 * from the store starts from the row of the selected preset and lays each stored option over it,
 * whereas reading JSON demands every member and takes nothing from a row. The option list is
 * spelled out separately for loading, resetting, arguments, writing JSON and reading JSON, so a
 * new option has to be added in each place that should handle it. Store keys also supply the JSON
 * member names, which ties the two formats together.
 */
#include "settings/SVGOptimizationSettings.h"

#include <QJsonValue>
#include <QMap>
#include <cmath>

#include "settings/ToolNumberText.h"
#include "shell/SettingsStore.h"

using namespace Qt::StringLiterals;

using Preset = SVGOptimizationSettings::Preset;
using Key = SVGOptimizationSettings::DefaultsKey;

// Takes every field by position, and the rows in makeRow() rely on that order. Neighbouring
// parameters often share a type, and bool, integer and double arguments convert silently into one
// another, so a swapped or shifted argument still compiles. When a parameter is added or moved,
// change all three rows with it.
SVGOptimizationSettings::SVGOptimizationSettings(
    Preset preset, bool removeMetadata, qint64 precision, bool mergePaths, bool removeHidden,
    bool minifyColors, bool removeEmptyAttrs, bool removeEmptyContainers, bool collapseGroups,
    bool removeComments, bool trimIds, bool removeTitle, bool removeDesc, bool removeUnusedDefs,
    bool trimXmlSpace, bool removeDefaultAttrs, bool removeXmlnsXlink, qint64 numericPrecision,
    bool enableAdvancedPathRewriting, double polylineDetectionThreshold, double pathSmoothingTolerance,
    qint64 coordinatePrecision, qint64 transformPrecision, bool contextAwarePrecision,
    bool removeLeadingZeros, bool responsive)
    : preset(preset),
      removeMetadata(removeMetadata),
      precision(precision),
      mergePaths(mergePaths),
      removeHidden(removeHidden),
      minifyColors(minifyColors),
      removeEmptyAttrs(removeEmptyAttrs),
      removeEmptyContainers(removeEmptyContainers),
      collapseGroups(collapseGroups),
      removeComments(removeComments),
      trimIds(trimIds),
      removeTitle(removeTitle),
      removeDesc(removeDesc),
      removeUnusedDefs(removeUnusedDefs),
      trimXmlSpace(trimXmlSpace),
      removeDefaultAttrs(removeDefaultAttrs),
      removeXmlnsXlink(removeXmlnsXlink),
      numericPrecision(numericPrecision),
      enableAdvancedPathRewriting(enableAdvancedPathRewriting),
      polylineDetectionThreshold(polylineDetectionThreshold),
      pathSmoothingTolerance(pathSmoothingTolerance),
      coordinatePrecision(coordinatePrecision),
      transformPrecision(transformPrecision),
      contextAwarePrecision(contextAwarePrecision),
      removeLeadingZeros(removeLeadingZeros),
      responsive(responsive) {}

namespace {

// In each row the four precision fields (precision, numeric, coordinate, transform) share one
// value: 5 for conservative, 2 for balanced and 0 for aggressive. Responsive is off in all three.
// The rows must be built with the full constructor: the one that takes only a preset reads
// presetRows(), which is still being initialized while this runs.
SVGOptimizationSettings makeRow(Preset preset) {
    switch (preset) {
        case Preset::conservative:
            return SVGOptimizationSettings(Preset::conservative, false, 5, false, false, false, false, false,
                                           false, false, false, false, false, false, false, false, false, 5,
                                           false, 0.1, 0.01, 5, 5, false, false, false);
        case Preset::balanced:
            // Leaves the switch for the balanced row below, which thereby also serves a value
            // outside the three cases.
            break;
        case Preset::aggressive:
            return SVGOptimizationSettings(Preset::aggressive, true, 0, true, true, true, true, true, true,
                                           true, true, true, true, true, true, true, true, 0, true, 0.05,
                                           0.005, 0, 0, true, true, false);
    }
    // Has the same removal and cleanup flags as aggressive, but keeps two decimals of precision
    // setting, coarser thresholds (0.1 and 0.01 against 0.05 and 0.005), and leaves advanced path
    // rewriting and leading-zero removal off.
    return SVGOptimizationSettings(Preset::balanced, true, 2, true, true, true, true, true, true, true, true,
                                   true, true, true, true, true, true, 2, false, 0.1, 0.01, 2, 2, true, false,
                                   false);
}

// Built once (thread-safe static), keyed by display name, never changed.
const QMap<QString, SVGOptimizationSettings>& presetRows() {
    static const QMap<QString, SVGOptimizationSettings> rows = [] {
        QMap<QString, SVGOptimizationSettings> table;
        // The display name is the key, so two presets sharing one display name would overwrite
        // each other's row here.
        for (const Preset preset : allCases<Preset>()) table.insert(displayName(preset), makeRow(preset));
        return table;
    }();
    return rows;
}

}  // namespace

// Copies the finished row. The result of find() is used without a check, so every preset passed in
// must be listed in allCases() and have its own display name; for one that is not, find() gives
// the end iterator, which must not be read.
SVGOptimizationSettings::SVGOptimizationSettings(Preset preset)
    : SVGOptimizationSettings(presetRows().find(displayName(preset)).value()) {}

// This text is the persisted form: toJson() writes it and optimizationPresetFromStoredValue()
// matches against it. loadFromDefaults() spells out the same words itself, so a change here must
// be repeated there, and data already stored would no longer match.
QString storedValue(Preset preset) {
    switch (preset) {
        case Preset::conservative:
            return u"conservative"_s;
        case Preset::balanced:
            return u"balanced"_s;
        case Preset::aggressive:
            return u"aggressive"_s;
    }
    // Reached only by a value outside the cases above; the result is a null string.
    return {};
}

// Besides being shown, this text is the lookup key of presetRows(). The table is built once and
// later lookups call this function again, so the result for a preset must stay the same for as
// long as the program runs.
QString displayName(Preset preset) {
    switch (preset) {
        case Preset::conservative:
            return u"Conservative"_s;
        case Preset::balanced:
            return u"Balanced"_s;
        case Preset::aggressive:
            return u"Aggressive"_s;
    }
    return {};
}

QString summary(Preset preset) {
    switch (preset) {
        case Preset::conservative:
            return u"Minimal optimization, preserve metadata"_s;
        case Preset::balanced:
            return u"Good balance of optimization and quality"_s;
        case Preset::aggressive:
            return u"Maximum optimization, smallest file size"_s;
    }
    return {};
}

// Drives both the row table and the lookup by stored text. A preset left out of this list would
// have no row and could not be read back from JSON.
template <>
const QList<Preset>& allCases() {
    static const QList<Preset> cases{Preset::conservative, Preset::balanced, Preset::aggressive};
    return cases;
}

// An exact, case-sensitive comparison: "balanced" is found, "Balanced" is not and gives nullopt.
std::optional<Preset> optimizationPresetFromStoredValue(QStringView text) {
    for (const Preset preset : allCases<Preset>()) {
        if (storedValue(preset) == text) return preset;
    }
    return std::nullopt;
}

// Lists the individual options only. The preset key is left out on purpose of resetDefaults(),
// which removes whatever is listed here and must not lose the selected preset.
const QStringList& SVGOptimizationSettings::optionKeys() {
    static const QStringList keys{
        Key::removeMetadata,
        Key::precision,
        Key::mergePaths,
        Key::removeHidden,
        Key::minifyColors,
        Key::removeEmptyAttrs,
        Key::removeEmptyContainers,
        Key::collapseGroups,
        Key::removeComments,
        Key::trimIds,
        Key::removeTitle,
        Key::removeDesc,
        Key::removeUnusedDefs,
        Key::trimXmlSpace,
        Key::removeDefaultAttrs,
        Key::removeXmlnsXlink,
        Key::numericPrecision,
        Key::enableAdvancedPathRewriting,
        Key::polylineDetectionThreshold,
        Key::pathSmoothingTolerance,
        Key::coordinatePrecision,
        Key::transformPrecision,
        Key::contextAwarePrecision,
        Key::removeLeadingZeros,
        Key::responsive,
    };
    return keys;
}

SVGOptimizationSettings SVGOptimizationSettings::loadFromDefaults() {
    return loadFromDefaults(SettingsStore::shared());
}

SVGOptimizationSettings SVGOptimizationSettings::loadFromDefaults(const SettingsStore& store) {
    // Only the two other raw values select their preset; anything else,
    // a wrongly cased text included, is balanced.
    const QString stored = store.stringValue(Key::preset, u"balanced"_s);
    // Unlike fromJson(), which rejects an unknown preset text, loading from the store always ends
    // with a usable preset.
    Preset preset = Preset::balanced;
    if (stored == u"conservative"_s)
        preset = Preset::conservative;
    else if (stored == u"aggressive"_s)
        preset = Preset::aggressive;

    // Fills every field from the preset's row, so an option without a stored key keeps the
    // preset's value. With "aggressive" stored and only the precision key set, to 3, precision
    // becomes 3 while numericPrecision stays 0.
    SVGOptimizationSettings s(preset);
    // The contains() test is what preserves the row. Without it the fallback passed to the store,
    // false or 0, would replace the preset's value for each absent key. The two helpers below
    // follow the same rule.
    auto readBool = [&store](const QString& key, bool& field) {
        if (store.contains(key)) field = store.boolValue(key, false);
    };
    auto readInt = [&store](const QString& key, qint64& field) {
        if (store.contains(key)) field = store.intValue(key, 0);
    };
    auto readDouble = [&store](const QString& key, double& field) {
        if (store.contains(key)) field = store.doubleValue(key, 0.0);
    };
    readBool(Key::removeMetadata, s.removeMetadata);
    readInt(Key::precision, s.precision);
    readBool(Key::mergePaths, s.mergePaths);
    readBool(Key::removeHidden, s.removeHidden);
    readBool(Key::minifyColors, s.minifyColors);
    readBool(Key::removeEmptyAttrs, s.removeEmptyAttrs);
    readBool(Key::removeEmptyContainers, s.removeEmptyContainers);
    readBool(Key::collapseGroups, s.collapseGroups);
    readBool(Key::removeComments, s.removeComments);
    readBool(Key::trimIds, s.trimIds);
    readBool(Key::removeTitle, s.removeTitle);
    readBool(Key::removeDesc, s.removeDesc);
    readBool(Key::removeUnusedDefs, s.removeUnusedDefs);
    readBool(Key::trimXmlSpace, s.trimXmlSpace);
    readBool(Key::removeDefaultAttrs, s.removeDefaultAttrs);
    readBool(Key::removeXmlnsXlink, s.removeXmlnsXlink);
    readInt(Key::numericPrecision, s.numericPrecision);
    readBool(Key::enableAdvancedPathRewriting, s.enableAdvancedPathRewriting);
    readDouble(Key::polylineDetectionThreshold, s.polylineDetectionThreshold);
    readDouble(Key::pathSmoothingTolerance, s.pathSmoothingTolerance);
    readInt(Key::coordinatePrecision, s.coordinatePrecision);
    readInt(Key::transformPrecision, s.transformPrecision);
    readBool(Key::contextAwarePrecision, s.contextAwarePrecision);
    readBool(Key::removeLeadingZeros, s.removeLeadingZeros);
    readBool(Key::responsive, s.responsive);
    return s;
}

void SVGOptimizationSettings::resetDefaults() {
    resetDefaults(SettingsStore::shared());
}

void SVGOptimizationSettings::resetDefaults(SettingsStore& store) {
    // Only the overrides go; the preset key remains, so the next loadFromDefaults() returns the
    // plain row of the preset still selected.
    for (const QString& key : optionKeys()) store.remove(key);
}

// Resets all options to the row of the current preset, discarding individual changes, responsive
// included. The new object is complete before the assignment begins, so reading the preset field
// from the object being replaced is fine. The store is not written.
void SVGOptimizationSettings::applyPreset() {
    *this = SVGOptimizationSettings(preset);
}

// Switches appear only when on, while numeric options are always passed, each as two list entries:
// the name, then its text. A balanced set therefore begins with --remove-metadata, --precision,
// the text for 2, --merge-paths. The preset and responsive have no argument here; the preset acts
// only through the values it filled in.
QStringList SVGOptimizationSettings::optimizerArguments() const {
    QStringList arguments;
    // An option that is off adds nothing, so there is no argument that states "off".
    auto flag = [&arguments](bool on, const QString& name) {
        if (on) arguments << name;
    };
    flag(removeMetadata, u"--remove-metadata"_s);
    arguments << u"--precision"_s << toolIntegerText(precision);
    flag(mergePaths, u"--merge-paths"_s);
    flag(removeHidden, u"--remove-hidden"_s);
    flag(minifyColors, u"--minify-colors"_s);
    flag(removeEmptyAttrs, u"--remove-empty-attrs"_s);
    flag(removeEmptyContainers, u"--remove-empty-containers"_s);
    flag(collapseGroups, u"--collapse-groups"_s);
    flag(removeComments, u"--remove-comments"_s);
    flag(trimIds, u"--trim-ids"_s);
    flag(removeTitle, u"--remove-title"_s);
    flag(removeDesc, u"--remove-desc"_s);
    flag(removeUnusedDefs, u"--remove-unused-defs"_s);
    flag(trimXmlSpace, u"--trim-xml-space"_s);
    flag(removeDefaultAttrs, u"--remove-default-attrs"_s);
    flag(removeXmlnsXlink, u"--remove-xmlns-xlink"_s);
    arguments << u"--numeric-precision"_s << toolIntegerText(numericPrecision);
    flag(enableAdvancedPathRewriting, u"--enable-advanced-path-rewriting"_s);
    arguments << u"--polyline-detection-threshold"_s << toolDoubleText(polylineDetectionThreshold);
    arguments << u"--path-smoothing-tolerance"_s << toolDoubleText(pathSmoothingTolerance);
    arguments << u"--coordinate-precision"_s << toolIntegerText(coordinatePrecision);
    arguments << u"--transform-precision"_s << toolIntegerText(transformPrecision);
    flag(contextAwarePrecision, u"--context-aware-precision"_s);
    flag(removeLeadingZeros, u"--remove-leading-zeros"_s);
    return arguments;
}

// --- JSON -------------------------------------------------------------------

namespace {

// The member names are the field names: the key minus "svg", first letter lowered.
QString memberName(const QString& key) {
    // Drops the first three characters without checking what they are, so a key such as
    // "svgMergePaths" yields "mergePaths". A key needs at least four characters, because the next
    // line accesses the first character that is left. Renaming a store key also renames its JSON
    // member, and objects written earlier would then fail in fromJson().
    QString name = key.mid(3);
    name[0] = name[0].toLower();
    return name;
}

}  // namespace

std::optional<QJsonObject> SVGOptimizationSettings::toJson() const {
    // JSON has no form for infinity or NaN, and Qt would write null instead, which fromJson()
    // refuses as not a number. These two are the only floating-point fields, so no other field
    // needs the test.
    if (!std::isfinite(polylineDetectionThreshold) || !std::isfinite(pathSmoothingTolerance))
        return std::nullopt;
    QJsonObject object;
    // The preset is stored beside the full option set, not in place of it, so options that differ
    // from the preset's row survive a round trip.
    object.insert(u"preset"_s, storedValue(preset));
    object.insert(memberName(Key::removeMetadata), removeMetadata);
    object.insert(memberName(Key::precision), precision);
    object.insert(memberName(Key::mergePaths), mergePaths);
    object.insert(memberName(Key::removeHidden), removeHidden);
    object.insert(memberName(Key::minifyColors), minifyColors);
    object.insert(memberName(Key::removeEmptyAttrs), removeEmptyAttrs);
    object.insert(memberName(Key::removeEmptyContainers), removeEmptyContainers);
    object.insert(memberName(Key::collapseGroups), collapseGroups);
    object.insert(memberName(Key::removeComments), removeComments);
    object.insert(memberName(Key::trimIds), trimIds);
    object.insert(memberName(Key::removeTitle), removeTitle);
    object.insert(memberName(Key::removeDesc), removeDesc);
    object.insert(memberName(Key::removeUnusedDefs), removeUnusedDefs);
    object.insert(memberName(Key::trimXmlSpace), trimXmlSpace);
    object.insert(memberName(Key::removeDefaultAttrs), removeDefaultAttrs);
    object.insert(memberName(Key::removeXmlnsXlink), removeXmlnsXlink);
    object.insert(memberName(Key::numericPrecision), numericPrecision);
    object.insert(memberName(Key::enableAdvancedPathRewriting), enableAdvancedPathRewriting);
    object.insert(memberName(Key::polylineDetectionThreshold), polylineDetectionThreshold);
    object.insert(memberName(Key::pathSmoothingTolerance), pathSmoothingTolerance);
    object.insert(memberName(Key::coordinatePrecision), coordinatePrecision);
    object.insert(memberName(Key::transformPrecision), transformPrecision);
    object.insert(memberName(Key::contextAwarePrecision), contextAwarePrecision);
    object.insert(memberName(Key::removeLeadingZeros), removeLeadingZeros);
    object.insert(memberName(Key::responsive), responsive);
    return object;
}

namespace {

// Every member is required; the first failure is kept.
class RequiredReader {
public:
    explicit RequiredReader(const QJsonObject& object) : m_object(object) {}

    // The message doubles as the failure state, so every failure has to set a text that is not
    // empty.
    bool failed() const { return !m_error.isEmpty(); }
    const QString& error() const { return m_error; }

    void read(const QString& name, bool& field) {
        const QJsonValue value = member(name);
        // Covers a missing key found just now as well as any earlier failure; in both cases the
        // value is not usable and the recorded message must stand.
        if (failed()) return;
        if (!value.isBool()) return fail(name, "a boolean");
        field = value.toBool();
    }

    void read(const QString& name, qint64& field) {
        const QJsonValue value = member(name);
        if (failed()) return;
        // toInteger() returns the given default, here 0, when the number is not whole, so 0 can
        // mean either a real zero or a rejected fraction.
        const qint64 integer = value.toInteger(0);
        // Tells the two apart by the double value: 0 gives 0 and 0.0 and passes, while 2.5 gives 0
        // but 2.5 and fails. The isDouble() test rejects strings, booleans and null, which would
        // also give 0.
        if (!value.isDouble() || (integer == 0 && value.toDouble() != 0.0)) return fail(name, "an integer");
        field = integer;
    }

    void read(const QString& name, double& field) {
        const QJsonValue value = member(name);
        if (failed()) return;
        // Whole numbers pass too, since Qt's JSON has one number type: 1 is read as 1.0.
        if (!value.isDouble()) return fail(name, "a number");
        field = value.toDouble();
    }

    void read(const QString& name, Preset& field) {
        const QJsonValue value = member(name);
        if (failed()) return;
        if (!value.isString()) return fail(name, "a string");
        const std::optional<Preset> preset = optimizationPresetFromStoredValue(value.toString());
        if (!preset) {
            // Both texts go into one arg() call, which fills the places in a single pass, so a
            // "%2" inside the value from the file is not replaced in turn.
            m_error = u"unknown value \"%1\" for key \"%2\""_s.arg(value.toString(), name);
            return;
        }
        field = *preset;
    }

private:
    // Every read() goes through here. A missing key records the error and returns an undefined
    // value, so callers must test failed() before they look at the type; otherwise "not found"
    // would be overwritten by a type message.
    QJsonValue member(const QString& name) {
        if (failed()) return {};
        if (!m_object.contains(name)) m_error = u"key \"%1\" not found"_s.arg(name);
        return m_object.value(name);
    }

    // Overwrites the message without a check, which keeps the first error only because each read()
    // has already returned if one was recorded.
    void fail(const QString& name, const char* expected) {
        m_error = u"key \"%1\" is not %2"_s.arg(name, QLatin1StringView(expected));
    }

    // A reference, not a copy: the object must outlive the reader, as it does within fromJson().
    const QJsonObject& m_object;
    QString m_error;
};

}  // namespace

std::optional<SVGOptimizationSettings> SVGOptimizationSettings::fromJson(const QJsonObject& object,
                                                                         QString* error) {
    // Balanced is just a starting value. Each field is either replaced by a member of the object
    // or the whole result is dropped, so no row value reaches the caller.
    SVGOptimizationSettings s(Preset::balanced);
    RequiredReader reader(object);
    // Sets the preset field alone and does not load that preset's row. The reads below also fix
    // which error is reported: if several members are bad, the first in this order wins. Members
    // with other names are ignored.
    reader.read(u"preset"_s, s.preset);
    reader.read(memberName(Key::removeMetadata), s.removeMetadata);
    reader.read(memberName(Key::precision), s.precision);
    reader.read(memberName(Key::mergePaths), s.mergePaths);
    reader.read(memberName(Key::removeHidden), s.removeHidden);
    reader.read(memberName(Key::minifyColors), s.minifyColors);
    reader.read(memberName(Key::removeEmptyAttrs), s.removeEmptyAttrs);
    reader.read(memberName(Key::removeEmptyContainers), s.removeEmptyContainers);
    reader.read(memberName(Key::collapseGroups), s.collapseGroups);
    reader.read(memberName(Key::removeComments), s.removeComments);
    reader.read(memberName(Key::trimIds), s.trimIds);
    reader.read(memberName(Key::removeTitle), s.removeTitle);
    reader.read(memberName(Key::removeDesc), s.removeDesc);
    reader.read(memberName(Key::removeUnusedDefs), s.removeUnusedDefs);
    reader.read(memberName(Key::trimXmlSpace), s.trimXmlSpace);
    reader.read(memberName(Key::removeDefaultAttrs), s.removeDefaultAttrs);
    reader.read(memberName(Key::removeXmlnsXlink), s.removeXmlnsXlink);
    reader.read(memberName(Key::numericPrecision), s.numericPrecision);
    reader.read(memberName(Key::enableAdvancedPathRewriting), s.enableAdvancedPathRewriting);
    reader.read(memberName(Key::polylineDetectionThreshold), s.polylineDetectionThreshold);
    reader.read(memberName(Key::pathSmoothingTolerance), s.pathSmoothingTolerance);
    reader.read(memberName(Key::coordinatePrecision), s.coordinatePrecision);
    reader.read(memberName(Key::transformPrecision), s.transformPrecision);
    reader.read(memberName(Key::contextAwarePrecision), s.contextAwarePrecision);
    reader.read(memberName(Key::removeLeadingZeros), s.removeLeadingZeros);
    reader.read(memberName(Key::responsive), s.responsive);
    if (reader.failed()) {
        // The caller may pass null to skip the message. On success the string is left as it was,
        // so the returned optional, not the text, tells whether reading worked.
        if (error) *error = reader.error();
        return std::nullopt;
    }
    return s;
}
