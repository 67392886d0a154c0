/*
 * Holds the option record's default values, its texts, its JSON form and the values derived from
 * it. A record is read by `fromJson`, which starts from `defaults()` and overwrites the fields
 * found in the object, and is written by `toJson` under the same keys. The `storedValue` texts and
 * the `allCases` lists together form the enumeration codec that both directions rely on.
 * `resolvingPreset` turns a preset name into concrete fitting values, and `tracerToolArguments`
 * then turns such values into a command line without looking at the preset itself.
 */
#include "settings/ConversionSettings.h"

#include <QJsonValue>
#include <QLatin1StringView>
#include <algorithm>
#include <cmath>

#include "settings/ToolNumberText.h"

using namespace Qt::StringLiterals;

using ColorMode = ConversionSettings::ColorMode;
using HierarchicalMode = ConversionSettings::HierarchicalMode;
using FilterMode = ConversionSettings::FilterMode;
using CurveFittingMode = ConversionSettings::CurveFittingMode;
using ShapewellPreset = ConversionSettings::ShapewellPreset;
using Clustering = ConversionSettings::Clustering;
using OutputStyle = ConversionSettings::OutputStyle;

// Arguments are matched by position, and long runs of them share the type qint64 or bool, so two
// swapped neighbours still compile. A new field needs the same place in the declaration, this list
// and `defaults()`.
ConversionSettings::ConversionSettings(
    ColorMode colorMode, HierarchicalMode hierarchicalMode, FilterMode filterMode,
    CurveFittingMode curveFittingMode, ShapewellPreset shapewellPreset, qint64 colorPrecision,
    qint64 gradientStep, qint64 cornerThreshold, double segmentLength, qint64 spliceThreshold,
    qint64 filterSpeckle, qint64 pathPrecision, qint64 layerDifference, bool includeMetadata,
    bool optimizeOutput, bool optimizeSVG, bool advancedMode, bool quantizeColors, qint64 quantizedColorCount,
    bool fitGradients, qint64 gradientStops, double simplifyTolerance, qint64 maxColors, bool cleanBands,
    bool groupByFill, bool shapePrimitives, OutputStyle outputStyle, double upscale, bool enhance,
    qint64 denoise, bool subjectOnly, bool removeBackground, qint64 backgroundTolerance, bool removeEnclosed,
    bool invert, qint64 binaryThreshold, bool binaryAdaptive, Clustering clustering, qint64 watershedDetail,
    qint64 optimizeLevel)
    : colorMode(colorMode),
      hierarchicalMode(hierarchicalMode),
      filterMode(filterMode),
      curveFittingMode(curveFittingMode),
      shapewellPreset(shapewellPreset),
      colorPrecision(colorPrecision),
      gradientStep(gradientStep),
      cornerThreshold(cornerThreshold),
      segmentLength(segmentLength),
      spliceThreshold(spliceThreshold),
      filterSpeckle(filterSpeckle),
      pathPrecision(pathPrecision),
      layerDifference(layerDifference),
      includeMetadata(includeMetadata),
      optimizeOutput(optimizeOutput),
      optimizeSVG(optimizeSVG),
      advancedMode(advancedMode),
      quantizeColors(quantizeColors),
      quantizedColorCount(quantizedColorCount),
      fitGradients(fitGradients),
      gradientStops(gradientStops),
      simplifyTolerance(simplifyTolerance),
      maxColors(maxColors),
      cleanBands(cleanBands),
      groupByFill(groupByFill),
      shapePrimitives(shapePrimitives),
      outputStyle(outputStyle),
      upscale(upscale),
      enhance(enhance),
      denoise(denoise),
      subjectOnly(subjectOnly),
      removeBackground(removeBackground),
      backgroundTolerance(backgroundTolerance),
      removeEnclosed(removeEnclosed),
      invert(invert),
      binaryThreshold(binaryThreshold),
      binaryAdaptive(binaryAdaptive),
      clustering(clustering),
      watershedDetail(watershedDetail),
      optimizeLevel(optimizeLevel) {}

// The record is built on the first call and shared from then on; C++ makes that first
// initialisation thread-safe. Callers that want to change something take a copy, as `fromJson`
// does.
const ConversionSettings& ConversionSettings::defaults() {
    // The upscale of 0.0 selects the automatic choice in `effectiveUpscale`. The 192 colours have
    // no effect on the tracer arguments while `quantizeColors` is false.
    static const ConversionSettings settings(
        ColorMode::color, HierarchicalMode::stacked, FilterMode::none, CurveFittingMode::spline,
        ShapewellPreset::none,
        /*colorPrecision*/ 8, /*gradientStep*/ 32, /*cornerThreshold*/ 60, /*segmentLength*/ 4.0,
        /*spliceThreshold*/ 45, /*filterSpeckle*/ 5, /*pathPrecision*/ 3, /*layerDifference*/ 16,
        /*includeMetadata*/ true, /*optimizeOutput*/ true, /*optimizeSVG*/ true,
        /*advancedMode*/ false, /*quantizeColors*/ false, /*quantizedColorCount*/ 192,
        /*fitGradients*/ true, /*gradientStops*/ 8, /*simplifyTolerance*/ 1.0, /*maxColors*/ 0,
        /*cleanBands*/ false, /*groupByFill*/ true, /*shapePrimitives*/ false, OutputStyle::filled,
        /*upscale*/ 0.0, /*enhance*/ false, /*denoise*/ 0, /*subjectOnly*/ false,
        /*removeBackground*/ false, /*backgroundTolerance*/ 32, /*removeEnclosed*/ true,
        /*invert*/ false, /*binaryThreshold*/ 128, /*binaryAdaptive*/ false, Clustering::colorCluster,
        /*watershedDetail*/ 128, /*optimizeLevel*/ 1);
    return settings;
}

// --- Enumerations -----------------------------------------------------------

QString storedValue(ColorMode value) {
    // These texts are the record format: `fromJson` rejects a text it does not know, so renaming
    // one makes records that hold the old text unreadable.
    return value == ColorMode::blackAndWhite ? u"bw"_s : u"color"_s;
}

QString storedValue(HierarchicalMode value) {
    return value == HierarchicalMode::cutout ? u"cutout"_s : u"stacked"_s;
}

QString storedValue(FilterMode value) {
    return value == FilterMode::denoise ? u"denoise"_s : u"none"_s;
}

// The texts serve two readers: the JSON record and the `--mode` option in `tracerToolArguments`.
// Changing one alters both.
QString storedValue(CurveFittingMode value) {
    switch (value) {
        case CurveFittingMode::spline:
            return u"spline"_s;
        case CurveFittingMode::polygon:
            return u"polygon"_s;
        case CurveFittingMode::pixel:
            return u"pixel"_s;
    }
    // Reached only by a number outside the enumeration, for example after a cast. With no default
    // label, a compiler can warn when a new case is not handled above.
    return {};
}

// "none" is a stored text of `FilterMode` as well. The two cannot be confused, because a text is
// looked up only among the cases of the field's own type.
QString storedValue(ShapewellPreset value) {
    switch (value) {
        case ShapewellPreset::none:
            return u"none"_s;
        case ShapewellPreset::bw:
            return u"bw"_s;
        case ShapewellPreset::poster:
            return u"poster"_s;
        case ShapewellPreset::photo:
            return u"photo"_s;
    }
    return {};
}

QString storedValue(Clustering value) {
    // Two stored values differ from the case names.
    switch (value) {
        case Clustering::colorCluster:
            return u"color"_s;
        case Clustering::blackAndWhite:
            return u"bw"_s;
        case Clustering::watershed:
            return u"watershed"_s;
    }
    return {};
}

// The two-way choice gives "filled" for whatever is not `strokeEdges`, so a third case would need
// its own branch here and in `displayName`.
QString storedValue(OutputStyle value) {
    return value == OutputStyle::strokeEdges ? u"strokeEdges"_s : u"filled"_s;
}

// Display texts are not read back by `fromJson`, so their wording can change without touching
// stored records.
QString displayName(ColorMode value) {
    return value == ColorMode::blackAndWhite ? u"Black & White"_s : u"Color"_s;
}

QString displayName(HierarchicalMode value) {
    return value == HierarchicalMode::cutout ? u"Cutout (Flat)"_s : u"Stacked (Layered)"_s;
}

QString displayName(FilterMode value) {
    return value == FilterMode::denoise ? u"Denoise"_s : u"None"_s;
}

QString displayName(CurveFittingMode value) {
    switch (value) {
        case CurveFittingMode::spline:
            return u"Spline (Smooth)"_s;
        case CurveFittingMode::polygon:
            return u"Polygon (Angular)"_s;
        case CurveFittingMode::pixel:
            return u"Pixel (Detailed)"_s;
    }
    return {};
}

QString displayName(ShapewellPreset value) {
    switch (value) {
        case ShapewellPreset::none:
            return u"None"_s;
        case ShapewellPreset::bw:
            return u"Black & White"_s;
        case ShapewellPreset::poster:
            return u"Poster"_s;
        case ShapewellPreset::photo:
            return u"Photo"_s;
    }
    return {};
}

// The wording matches `ColorMode` for the first two cases, although the two enumerations are
// separate fields and can hold different choices.
QString displayName(Clustering value) {
    switch (value) {
        case Clustering::colorCluster:
            return u"Color"_s;
        case Clustering::blackAndWhite:
            return u"Black & White"_s;
        case Clustering::watershed:
            return u"Watershed"_s;
    }
    return {};
}

QString displayName(OutputStyle value) {
    return value == OutputStyle::strokeEdges ? u"Outlines"_s : u"Filled"_s;
}

QString summary(CurveFittingMode value) {
    switch (value) {
        case CurveFittingMode::spline:
            return u"Smooth curves, balanced file size"_s;
        case CurveFittingMode::polygon:
            return u"Angular paths, smaller files"_s;
        case CurveFittingMode::pixel:
            return u"Most detailed, larger files"_s;
    }
    return {};
}

QString summary(ShapewellPreset value) {
    switch (value) {
        case ShapewellPreset::none:
            return u"Use custom settings"_s;
        case ShapewellPreset::bw:
            return u"Optimized for black & white images"_s;
        case ShapewellPreset::poster:
            return u"Optimized for poster-style graphics"_s;
        case ShapewellPreset::photo:
            return u"Optimized for photographs"_s;
    }
    return {};
}

// The enumeration is deduced from the return type, so no argument follows the function name.
// `enumFromStoredValue` searches this list: a case left out of it could still be written by
// `toJson` but would be rejected on reading.
template <>
const QList<ColorMode>& allCases() {
    // A static list lets the function return a reference that stays valid after the call.
    static const QList<ColorMode> cases{ColorMode::color, ColorMode::blackAndWhite};
    return cases;
}

template <>
const QList<HierarchicalMode>& allCases() {
    static const QList<HierarchicalMode> cases{HierarchicalMode::stacked, HierarchicalMode::cutout};
    return cases;
}

template <>
const QList<FilterMode>& allCases() {
    static const QList<FilterMode> cases{FilterMode::none, FilterMode::denoise};
    return cases;
}

template <>
const QList<CurveFittingMode>& allCases() {
    static const QList<CurveFittingMode> cases{CurveFittingMode::spline, CurveFittingMode::polygon,
                                               CurveFittingMode::pixel};
    return cases;
}

// The order follows the declaration and is also the order in which a stored text is compared.
template <>
const QList<ShapewellPreset>& allCases() {
    static const QList<ShapewellPreset> cases{ShapewellPreset::none, ShapewellPreset::bw,
                                              ShapewellPreset::poster, ShapewellPreset::photo};
    return cases;
}

template <>
const QList<Clustering>& allCases() {
    static const QList<Clustering> cases{Clustering::colorCluster, Clustering::blackAndWhite,
                                         Clustering::watershed};
    return cases;
}

template <>
const QList<OutputStyle>& allCases() {
    static const QList<OutputStyle> cases{OutputStyle::filled, OutputStyle::strokeEdges};
    return cases;
}

// --- JSON -------------------------------------------------------------------

namespace {

// Reads keys into a record that starts as the default settings. The first
// failure is kept and every later read is skipped.
class JsonReader {
public:
    // Only a reference is kept, so the object must outlive the reader.
    explicit JsonReader(const QJsonObject& object) : m_object(object) {}

    // An empty message stands for success, so each failure has to set a text that is not empty.
    bool failed() const { return !m_error.isEmpty(); }
    const QString& error() const { return m_error; }

    // The overload is chosen by the field's type, so changing a field's type also changes which
    // JSON type is accepted. There is no conversion: the number 1 is not taken as true.
    void read(QLatin1StringView key, bool& field) {
        const QJsonValue value = present(key);
        if (value.isUndefined()) return;
        if (!value.isBool()) return fail(key, "a boolean");
        field = value.toBool();
    }

    void read(QLatin1StringView key, qint64& field) {
        const QJsonValue value = present(key);
        if (value.isUndefined()) return;
        if (!value.isDouble()) return fail(key, "an integer");
        // toInteger yields the fallback for fractions and out-of-range numbers.
        const qint64 integer = value.toInteger(0);
        // A fallback of 0 looks the same as a real 0, so the double value tells them apart. For
        // 2.5, `toInteger` gives 0 but the double is not 0, which fails; a stored 0 gives 0 both
        // times and is accepted; 3.0 gives 3.
        if (integer == 0 && value.toDouble() != 0.0) return fail(key, "an integer");
        field = integer;
    }

    void read(QLatin1StringView key, double& field) {
        const QJsonValue value = present(key);
        if (value.isUndefined()) return;
        // JSON has a single number type, so a whole number such as 4 is accepted here as 4.0.
        if (!value.isDouble()) return fail(key, "a number");
        field = value.toDouble();
    }

    // Takes the enumeration fields; the bool, qint64 and double overloads win for their own types
    // because an exact non-template match is preferred. E needs both a `storedValue` overload and
    // an `allCases` specialisation.
    template <typename E>
    void read(QLatin1StringView key, E& field) {
        const QJsonValue value = present(key);
        if (value.isUndefined()) return;
        if (!value.isString()) return fail(key, "a string");
        const std::optional<E> decoded = enumFromStoredValue<E>(value.toString());
        if (!decoded) {
            // Both markers are replaced in one pass, so a value that itself contains "%2" appears
            // unchanged in the message.
            m_error = u"unknown value \"%1\" for key \"%2\""_s.arg(value.toString(), QString(key));
            return;
        }
        field = *decoded;
    }

private:
    // Undefined when the key is missing or null, or when decoding already failed.
    QJsonValue present(QLatin1StringView key) const {
        // Each `read` returns early on an undefined value, so this one check protects both the
        // remaining fields and the first message.
        if (failed()) return QJsonValue(QJsonValue::Undefined);
        const QJsonValue value = m_object.value(key);
        return value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
    }

    // `expected` completes the sentence with its article, as in: key "invert" is not a boolean.
    void fail(QLatin1StringView key, const char* expected) {
        m_error = u"key \"%1\" is not %2"_s.arg(QString(key), QLatin1StringView(expected));
    }

    const QJsonObject& m_object;
    QString m_error;
};

}  // namespace

std::optional<QJsonObject> ConversionSettings::toJson() const {
    // These are the record's three double fields; a further one has to join this list, or an
    // infinite value would get past the check.
    for (const double value : {segmentLength, simplifyTolerance, upscale}) {
        if (!std::isfinite(value)) return std::nullopt;
    }
    QJsonObject object;
    // Each key must match the one in `fromJson` letter for letter. A mismatch raises no error: the
    // reader sees a missing key and keeps the default.
    object.insert("colorMode"_L1, storedValue(colorMode));
    object.insert("hierarchicalMode"_L1, storedValue(hierarchicalMode));
    object.insert("filterMode"_L1, storedValue(filterMode));
    object.insert("curveFittingMode"_L1, storedValue(curveFittingMode));
    // The preset is stored by name next to the fitting fields as they stand; nothing is resolved
    // on writing.
    object.insert("shapewellPreset"_L1, storedValue(shapewellPreset));
    object.insert("colorPrecision"_L1, colorPrecision);
    object.insert("gradientStep"_L1, gradientStep);
    object.insert("cornerThreshold"_L1, cornerThreshold);
    object.insert("segmentLength"_L1, segmentLength);
    object.insert("spliceThreshold"_L1, spliceThreshold);
    object.insert("filterSpeckle"_L1, filterSpeckle);
    object.insert("pathPrecision"_L1, pathPrecision);
    object.insert("layerDifference"_L1, layerDifference);
    object.insert("includeMetadata"_L1, includeMetadata);
    object.insert("optimizeOutput"_L1, optimizeOutput);
    object.insert("optimizeSVG"_L1, optimizeSVG);
    object.insert("advancedMode"_L1, advancedMode);
    object.insert("quantizeColors"_L1, quantizeColors);
    object.insert("quantizedColorCount"_L1, quantizedColorCount);
    object.insert("fitGradients"_L1, fitGradients);
    object.insert("gradientStops"_L1, gradientStops);
    object.insert("simplifyTolerance"_L1, simplifyTolerance);
    object.insert("maxColors"_L1, maxColors);
    object.insert("cleanBands"_L1, cleanBands);
    object.insert("groupByFill"_L1, groupByFill);
    object.insert("shapePrimitives"_L1, shapePrimitives);
    object.insert("outputStyle"_L1, storedValue(outputStyle));
    object.insert("upscale"_L1, upscale);
    object.insert("enhance"_L1, enhance);
    object.insert("denoise"_L1, denoise);
    object.insert("subjectOnly"_L1, subjectOnly);
    object.insert("removeBackground"_L1, removeBackground);
    object.insert("backgroundTolerance"_L1, backgroundTolerance);
    object.insert("removeEnclosed"_L1, removeEnclosed);
    object.insert("invert"_L1, invert);
    object.insert("binaryThreshold"_L1, binaryThreshold);
    object.insert("binaryAdaptive"_L1, binaryAdaptive);
    object.insert("clustering"_L1, storedValue(clustering));
    object.insert("watershedDetail"_L1, watershedDetail);
    object.insert("optimizeLevel"_L1, optimizeLevel);
    return object;
}

std::optional<ConversionSettings> ConversionSettings::fromJson(const QJsonObject& object, QString* error) {
    // Starting from a copy of the defaults is what gives missing keys their values, since a
    // skipped `read` leaves its field alone.
    ConversionSettings s = defaults();
    JsonReader reader(object);
    // The order of the reads does not affect the values, but it decides which message is reported
    // when several keys are wrong.
    reader.read("colorMode"_L1, s.colorMode);
    reader.read("hierarchicalMode"_L1, s.hierarchicalMode);
    reader.read("filterMode"_L1, s.filterMode);
    reader.read("curveFittingMode"_L1, s.curveFittingMode);
    reader.read("shapewellPreset"_L1, s.shapewellPreset);
    reader.read("colorPrecision"_L1, s.colorPrecision);
    reader.read("gradientStep"_L1, s.gradientStep);
    reader.read("cornerThreshold"_L1, s.cornerThreshold);
    reader.read("segmentLength"_L1, s.segmentLength);
    reader.read("spliceThreshold"_L1, s.spliceThreshold);
    reader.read("filterSpeckle"_L1, s.filterSpeckle);
    reader.read("pathPrecision"_L1, s.pathPrecision);
    reader.read("layerDifference"_L1, s.layerDifference);
    reader.read("includeMetadata"_L1, s.includeMetadata);
    reader.read("optimizeOutput"_L1, s.optimizeOutput);
    reader.read("optimizeSVG"_L1, s.optimizeSVG);
    reader.read("advancedMode"_L1, s.advancedMode);
    reader.read("quantizeColors"_L1, s.quantizeColors);
    reader.read("quantizedColorCount"_L1, s.quantizedColorCount);
    reader.read("fitGradients"_L1, s.fitGradients);
    reader.read("gradientStops"_L1, s.gradientStops);
    reader.read("simplifyTolerance"_L1, s.simplifyTolerance);
    reader.read("maxColors"_L1, s.maxColors);
    reader.read("cleanBands"_L1, s.cleanBands);
    reader.read("groupByFill"_L1, s.groupByFill);
    reader.read("shapePrimitives"_L1, s.shapePrimitives);
    reader.read("outputStyle"_L1, s.outputStyle);
    reader.read("upscale"_L1, s.upscale);
    reader.read("enhance"_L1, s.enhance);
    reader.read("denoise"_L1, s.denoise);
    reader.read("subjectOnly"_L1, s.subjectOnly);
    reader.read("removeBackground"_L1, s.removeBackground);
    reader.read("backgroundTolerance"_L1, s.backgroundTolerance);
    reader.read("removeEnclosed"_L1, s.removeEnclosed);
    reader.read("invert"_L1, s.invert);
    reader.read("binaryThreshold"_L1, s.binaryThreshold);
    reader.read("binaryAdaptive"_L1, s.binaryAdaptive);
    reader.read("watershedDetail"_L1, s.watershedDetail);
    reader.read("optimizeLevel"_L1, s.optimizeLevel);
    reader.read("clustering"_L1, s.clustering);
    // One check after all the reads is enough, because a failure stays set. The partly filled
    // record is dropped, and `error` is written only in this case.
    if (reader.failed()) {
        if (error) *error = reader.error();
        return std::nullopt;
    }
    // Records from before the clustering option take their tracer preset.
    if (!object.contains("clustering"_L1)) return s.resolvingPreset();
    // A record that has the key comes back as stored, with its preset still unresolved.
    return s;
}

// --- Derived values ---------------------------------------------------------

ConversionSettings ConversionSettings::resolvingPreset() const {
    // The preset name stays in the copy and the values applied are constants, so resolving a
    // second time gives the same result.
    ConversionSettings s = *this;
    // Sets the seven fields that a preset controls. Four values vary between presets; the
    // layering, segment length and splice threshold are the same for all three. Earlier values of
    // these fields are overwritten.
    auto applyFitting = [&s](qint64 precision, qint64 step, qint64 corner, Clustering method) {
        s.hierarchicalMode = HierarchicalMode::stacked;
        s.colorPrecision = precision;
        s.gradientStep = step;
        s.cornerThreshold = corner;
        s.segmentLength = 4.0;
        s.spliceThreshold = 45;
        s.clustering = method;
    };
    switch (shapewellPreset) {
        case ShapewellPreset::bw:
            // `colorMode` is left alone; the black-and-white choice reaches the tracer arguments
            // through `clustering`.
            applyFitting(6, 16, 60, Clustering::blackAndWhite);
            break;
        case ShapewellPreset::poster:
            applyFitting(8, 16, 60, Clustering::colorCluster);
            break;
        case ShapewellPreset::photo:
            // Differs from the poster preset only in the gradient step, 48 instead of 16, and the
            // corner threshold, 180 instead of 60.
            applyFitting(8, 48, 180, Clustering::colorCluster);
            break;
        // Without a preset, the colour mode may replace only the colour clustering; a watershed
        // choice is kept even in black-and-white mode.
        case ShapewellPreset::none:
            if (s.clustering == Clustering::colorCluster && s.colorMode == ColorMode::blackAndWhite)
                s.clustering = Clustering::blackAndWhite;
            break;
    }
    // Runs for every preset, `none` included. The filter mode supplies level 1 only where no level
    // is set, so a `denoise` of 3 stays 3.
    if (s.filterMode == FilterMode::denoise && s.denoise == 0) s.denoise = 1;
    return s;
}

double ConversionSettings::effectiveUpscale(qint64 width, qint64 height) const {
    // A factor of exactly 1 is a fixed choice and so turns the automatic doubling off. In
    // automatic mode, 639 x 480 gives 2.0, while 640 x 480 gives 1.0 because the limit itself is
    // excluded.
    if (upscale >= 1.0) return upscale;
    // Below 1 (and NaN): small images are doubled.
    return std::max(width, height) < autoUpscaleSideLimit ? 2.0 : 1.0;
}

namespace {

qint64 roundToPaletteStep(qint64 count) {
    // Clamping first keeps the remainder from being negative and the result within 16 to 256: -5
    // becomes 16 and 1000 becomes 256.
    const qint64 clamped = std::clamp<qint64>(count, 16, 256);
    const qint64 remainder = clamped % 16;
    if (remainder == 0) return clamped;
    // For 39 the remainder is 7, giving 32; for 40 it is 8, giving 48. Rounding up cannot pass the
    // upper limit, since 256 is itself a multiple: 250 gives 256.
    return remainder < 8 ? clamped - remainder : clamped - remainder + 16;
}

}  // namespace

// The fallback is rounded too: a count of 0 with fallback 100 gives 96. A negative count is not 0,
// so it skips the fallback and becomes 16.
qint64 ConversionSettings::normalizedColorCount(qint64 count, qint64 fallback) {
    return roundToPaletteStep(count != 0 ? count : fallback);
}

// The count is stored even when `enabled` is false, so it is in place if quantization is switched
// on later.
void ConversionSettings::setColorQuantization(bool enabled, qint64 count) {
    quantizeColors = enabled;
    quantizedColorCount = roundToPaletteStep(count);
}

QStringList ConversionSettings::tracerToolArguments() const {
    // Neither `colorMode` nor `shapewellPreset` is read in this method, so they take effect only
    // if `resolvingPreset` was applied first. Watershed clustering is passed as "color".
    const bool blackAndWhite = clustering == Clustering::blackAndWhite;
    // A local copy, because the raised precision belongs to the command line only and the record
    // keeps its own value.
    qint64 precision = colorPrecision;
    if (quantizeColors) {
        // Colour quantization needs enough precision to tell its colours apart.
        const qint64 minimum = quantizedColorCount >= 96 && quantizedColorCount < 192 ? 7 : 8;
        // Only ever raises the precision. With a stored precision of 6, 128 colours give 7, while
        // 64 or 192 colours give 8; a stored 8 is unchanged.
        precision = std::max(precision, minimum);
    }

    QStringList arguments;
    arguments << u"--colormode"_s << (blackAndWhite ? u"bw"_s : u"color"_s);
    // The layering option is left out for black and white, whatever `hierarchicalMode` holds.
    if (!blackAndWhite)
        arguments << u"--hierarchical"_s
                  << (hierarchicalMode == HierarchicalMode::cutout ? u"cutout"_s : u"stacked"_s);
    arguments << u"--color_precision"_s << toolIntegerText(precision);
    arguments << u"--gradient_step"_s << toolIntegerText(gradientStep);
    arguments << u"--corner_threshold"_s << toolIntegerText(cornerThreshold);
    arguments << u"--segment_length"_s << toolDoubleText(segmentLength);
    arguments << u"--splice_threshold"_s << toolIntegerText(spliceThreshold);
    arguments << u"--path_precision"_s << toolIntegerText(pathPrecision);
    arguments << u"--mode"_s << storedValue(curveFittingMode);
    arguments << u"--filter_speckle"_s << toolIntegerText(filterSpeckle);
    // When gradients are off, both options are omitted instead of being passed as "false"; the
    // quantization pair below follows the same pattern.
    if (fitGradients)
        arguments << u"--fit_gradients"_s << u"true"_s << u"--gradient_stops"_s
                  << toolIntegerText(gradientStops);
    // The count goes out as stored; rounding to a multiple of 16 happens earlier, in
    // `setColorQuantization`.
    if (quantizeColors)
        arguments << u"--enable_color_quantization"_s << u"true"_s << u"--color_quantization_colors"_s
                  << toolIntegerText(quantizedColorCount);
    return arguments;
}
