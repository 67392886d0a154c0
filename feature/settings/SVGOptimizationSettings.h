#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

class SettingsStore;

// The options with which finished SVG text is post-processed: 24 go to the
// external optimizer tool, `responsive` is applied by the application itself.
// Nobody keeps a long-lived copy: callers load a fresh record just before use.
// No range is checked anywhere: stored values are carried unchanged.
struct SVGOptimizationSettings {
    enum class Preset { conservative, balanced, aggressive };

    // The settings keys, one per field.
    struct DefaultsKey {
        static inline const QString preset = QStringLiteral("svgOptimizationPreset");
        static inline const QString removeMetadata = QStringLiteral("svgRemoveMetadata");
        static inline const QString precision = QStringLiteral("svgPrecision");
        static inline const QString mergePaths = QStringLiteral("svgMergePaths");
        static inline const QString removeHidden = QStringLiteral("svgRemoveHidden");
        static inline const QString minifyColors = QStringLiteral("svgMinifyColors");
        static inline const QString removeEmptyAttrs = QStringLiteral("svgRemoveEmptyAttrs");
        static inline const QString removeEmptyContainers = QStringLiteral("svgRemoveEmptyContainers");
        static inline const QString collapseGroups = QStringLiteral("svgCollapseGroups");
        static inline const QString removeComments = QStringLiteral("svgRemoveComments");
        static inline const QString trimIds = QStringLiteral("svgTrimIds");
        static inline const QString removeTitle = QStringLiteral("svgRemoveTitle");
        static inline const QString removeDesc = QStringLiteral("svgRemoveDesc");
        static inline const QString removeUnusedDefs = QStringLiteral("svgRemoveUnusedDefs");
        static inline const QString trimXmlSpace = QStringLiteral("svgTrimXmlSpace");
        static inline const QString removeDefaultAttrs = QStringLiteral("svgRemoveDefaultAttrs");
        static inline const QString removeXmlnsXlink = QStringLiteral("svgRemoveXmlnsXlink");
        static inline const QString numericPrecision = QStringLiteral("svgNumericPrecision");
        static inline const QString enableAdvancedPathRewriting =
            QStringLiteral("svgEnableAdvancedPathRewriting");
        static inline const QString polylineDetectionThreshold =
            QStringLiteral("svgPolylineDetectionThreshold");
        static inline const QString pathSmoothingTolerance = QStringLiteral("svgPathSmoothingTolerance");
        static inline const QString coordinatePrecision = QStringLiteral("svgCoordinatePrecision");
        static inline const QString transformPrecision = QStringLiteral("svgTransformPrecision");
        static inline const QString contextAwarePrecision = QStringLiteral("svgContextAwarePrecision");
        static inline const QString removeLeadingZeros = QStringLiteral("svgRemoveLeadingZeros");
        static inline const QString responsive = QStringLiteral("svgResponsive");
    };

    Preset preset;
    bool removeMetadata;
    qint64 precision;
    bool mergePaths;
    bool removeHidden;
    bool minifyColors;
    bool removeEmptyAttrs;
    bool removeEmptyContainers;
    bool collapseGroups;
    bool removeComments;
    bool trimIds;
    bool removeTitle;
    bool removeDesc;
    bool removeUnusedDefs;
    bool trimXmlSpace;
    bool removeDefaultAttrs;
    bool removeXmlnsXlink;
    qint64 numericPrecision;
    bool enableAdvancedPathRewriting;
    double polylineDetectionThreshold;
    double pathSmoothingTolerance;
    qint64 coordinatePrecision;
    qint64 transformPrecision;
    bool contextAwarePrecision;
    bool removeLeadingZeros;
    bool responsive;

    // All 26 fields in declaration order.
    explicit SVGOptimizationSettings(Preset preset, bool removeMetadata, qint64 precision, bool mergePaths,
                                     bool removeHidden, bool minifyColors, bool removeEmptyAttrs,
                                     bool removeEmptyContainers, bool collapseGroups, bool removeComments,
                                     bool trimIds, bool removeTitle, bool removeDesc, bool removeUnusedDefs,
                                     bool trimXmlSpace, bool removeDefaultAttrs, bool removeXmlnsXlink,
                                     qint64 numericPrecision, bool enableAdvancedPathRewriting,
                                     double polylineDetectionThreshold, double pathSmoothingTolerance,
                                     qint64 coordinatePrecision, qint64 transformPrecision,
                                     bool contextAwarePrecision, bool removeLeadingZeros, bool responsive);

    // The preset's fixed row (a copy), with `preset` set to it.
    explicit SVGOptimizationSettings(Preset preset);

    bool operator==(const SVGOptimizationSettings& other) const = default;

    // The 25 option keys in field order ("svgRemoveMetadata" .. "svgResponsive");
    // not the preset key.
    static const QStringList& optionKeys();

    // The record as stored: the preset from "svgOptimizationPreset" (absent or
    // unrecognised: balanced), each stored option key overriding the preset's
    // value. Reads the shared store unless one is given; writes nothing.
    static SVGOptimizationSettings loadFromDefaults();
    static SVGOptimizationSettings loadFromDefaults(const SettingsStore& store);

    // Removes the 25 option keys in list order; the preset key stays, so the
    // stored preset then supplies every option.
    static void resetDefaults();
    static void resetDefaults(SettingsStore& store);

    // Replaces every field with the row of the record's own preset
    // (`responsive` becomes false too).
    void applyPreset();

    // The optimizer tool's argument list (12 to 30 elements).
    QStringList optimizerArguments() const;

    // All 26 members; empty when a Double is not finite (JSON has no text
    // for it). Decoding requires all 26 (message in `error`).
    std::optional<QJsonObject> toJson() const;
    static std::optional<SVGOptimizationSettings> fromJson(const QJsonObject& object,
                                                           QString* error = nullptr);
};

QString storedValue(SVGOptimizationSettings::Preset preset);
QString displayName(SVGOptimizationSettings::Preset preset);
QString summary(SVGOptimizationSettings::Preset preset);

template <typename E>
const QList<E>& allCases();
template <>
const QList<SVGOptimizationSettings::Preset>& allCases();

// Exactly "conservative", "balanced" or "aggressive".
std::optional<SVGOptimizationSettings::Preset> optimizationPresetFromStoredValue(QStringView text);
