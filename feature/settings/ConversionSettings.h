#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// Every option of one raster-to-SVG conversion. A plain value: copied freely
// between threads, compared field by field. Every cache of traced or
// prepared results is keyed by this equality, never by a preset name.
struct ConversionSettings {
    enum class ColorMode { color, blackAndWhite };
    enum class HierarchicalMode { stacked, cutout };
    enum class FilterMode { none, denoise };
    enum class CurveFittingMode { spline, polygon, pixel };
    // The tracer's own presets; applied by `resolvingPreset`.
    enum class ShapewellPreset { none, bw, poster, photo };
    enum class Clustering { colorCluster, blackAndWhite, watershed };
    enum class OutputStyle { filled, strokeEdges };

    struct IntRange {
        qint64 lowerBound;
        qint64 upperBound;
    };

    // The longer image side below which the automatic upscale doubles.
    static constexpr qint64 autoUpscaleSideLimit = 640;
    // What the inspector offers for `watershedDetail` and the engine clamps to.
    static constexpr IntRange watershedDetailRange{0, 512};

    ColorMode colorMode;
    HierarchicalMode hierarchicalMode;
    FilterMode filterMode;
    CurveFittingMode curveFittingMode;
    ShapewellPreset shapewellPreset;
    qint64 colorPrecision;
    qint64 gradientStep;
    qint64 cornerThreshold;
    double segmentLength;
    qint64 spliceThreshold;
    qint64 filterSpeckle;
    qint64 pathPrecision;
    qint64 layerDifference;  // carried only; neither tracer reads it
    bool includeMetadata;    // carried only
    bool optimizeOutput;     // carried only
    bool optimizeSVG;
    bool advancedMode;  // carried only; the app-wide mode is a settings key
    bool quantizeColors;
    qint64 quantizedColorCount;
    bool fitGradients;
    qint64 gradientStops;
    double simplifyTolerance;
    qint64 maxColors;
    bool cleanBands;
    bool groupByFill;
    bool shapePrimitives;
    OutputStyle outputStyle;
    double upscale;  // >= 1 fixed factor; below 1 (0 = automatic) see effectiveUpscale
    bool enhance;
    qint64 denoise;
    bool subjectOnly;
    bool removeBackground;
    qint64 backgroundTolerance;
    bool removeEnclosed;
    bool invert;
    qint64 binaryThreshold;
    bool binaryAdaptive;
    Clustering clustering;
    qint64 watershedDetail;
    qint64 optimizeLevel;

    // All 40 fields in declaration order. There is deliberately no
    // constructor without arguments: start from `defaults()` instead.
    explicit ConversionSettings(ColorMode colorMode, HierarchicalMode hierarchicalMode, FilterMode filterMode,
                                CurveFittingMode curveFittingMode, ShapewellPreset shapewellPreset,
                                qint64 colorPrecision, qint64 gradientStep, qint64 cornerThreshold,
                                double segmentLength, qint64 spliceThreshold, qint64 filterSpeckle,
                                qint64 pathPrecision, qint64 layerDifference, bool includeMetadata,
                                bool optimizeOutput, bool optimizeSVG, bool advancedMode, bool quantizeColors,
                                qint64 quantizedColorCount, bool fitGradients, qint64 gradientStops,
                                double simplifyTolerance, qint64 maxColors, bool cleanBands, bool groupByFill,
                                bool shapePrimitives, OutputStyle outputStyle, double upscale, bool enhance,
                                qint64 denoise, bool subjectOnly, bool removeBackground,
                                qint64 backgroundTolerance, bool removeEnclosed, bool invert,
                                qint64 binaryThreshold, bool binaryAdaptive, Clustering clustering,
                                qint64 watershedDetail, qint64 optimizeLevel);

    // The default settings: what a missing JSON key decodes to, and the last
    // fallback when no preset can be found. Not the "Balanced" preset.
    static const ConversionSettings& defaults();

    // The built-in presets by name (the catalogue's seven names, no legacy names).
    static const QMap<QString, ConversionSettings>& presetsByName();

    // Doubles compare numerically: 0.0 equals -0.0, NaN equals nothing.
    bool operator==(const ConversionSettings& other) const = default;

    // All 40 keys. Empty when a Double field is not finite: JSON has no
    // text for it, and writing null would read back as the default.
    std::optional<QJsonObject> toJson() const;
    // Missing or null keys take their defaults; a wrong JSON type or an
    // unknown enumeration text fails the whole record (message in `error`).
    // Records written before `clustering` existed resolve their tracer preset.
    static std::optional<ConversionSettings> fromJson(const QJsonObject& object, QString* error = nullptr);

    // A copy with the tracer preset's fitting values applied.
    ConversionSettings resolvingPreset() const;

    // The factor actually applied to an image of this size.
    double effectiveUpscale(qint64 width, qint64 height) const;

    // A palette size in 16, 32, ... 256: 0 takes the fallback, then clamped,
    // then rounded to the nearer multiple of 16 (halfway rounds up).
    static qint64 normalizedColorCount(qint64 count, qint64 fallback);

    // Sets `quantizeColors` and the normalised count (0 gives 16: no fallback).
    void setColorQuantization(bool enabled, qint64 count);

    // The external tracer tool's option arguments, one element per flag or value.
    QStringList tracerToolArguments() const;
};

// Stored values (the JSON texts), texts for the user and the cases of each
// enumeration in declaration order.
QString storedValue(ConversionSettings::ColorMode value);
QString storedValue(ConversionSettings::HierarchicalMode value);
QString storedValue(ConversionSettings::FilterMode value);
QString storedValue(ConversionSettings::CurveFittingMode value);
QString storedValue(ConversionSettings::ShapewellPreset value);
QString storedValue(ConversionSettings::Clustering value);
QString storedValue(ConversionSettings::OutputStyle value);

QString displayName(ConversionSettings::ColorMode value);
QString displayName(ConversionSettings::HierarchicalMode value);
QString displayName(ConversionSettings::FilterMode value);
QString displayName(ConversionSettings::CurveFittingMode value);
QString displayName(ConversionSettings::ShapewellPreset value);
QString displayName(ConversionSettings::Clustering value);
QString displayName(ConversionSettings::OutputStyle value);

QString summary(ConversionSettings::CurveFittingMode value);
QString summary(ConversionSettings::ShapewellPreset value);

template <typename E>
const QList<E>& allCases();
template <>
const QList<ConversionSettings::ColorMode>& allCases();
template <>
const QList<ConversionSettings::HierarchicalMode>& allCases();
template <>
const QList<ConversionSettings::FilterMode>& allCases();
template <>
const QList<ConversionSettings::CurveFittingMode>& allCases();
template <>
const QList<ConversionSettings::ShapewellPreset>& allCases();
template <>
const QList<ConversionSettings::Clustering>& allCases();
template <>
const QList<ConversionSettings::OutputStyle>& allCases();

// The case whose stored value is exactly `text` (case-sensitive, whole text).
template <typename E>
std::optional<E> enumFromStoredValue(QStringView text) {
    for (const E value : allCases<E>()) {
        if (storedValue(value) == text) return value;
    }
    return std::nullopt;
}
