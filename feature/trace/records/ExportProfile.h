#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

#include "settings/ConversionSettings.h"

// The variants in which a traced image can be exported: the SVG as traced,
// or one traced again from the source with settings derived for cutters or
// editors. Stored by its raw value (the case name).
class ExportProfile final {
public:
    enum Kind { standard, outline, cutFile, layered };

    // The user-defaults key under which the export panel keeps its choice.
    static inline const QString defaultsKey = QStringLiteral("exportProfile");

    constexpr ExportProfile(Kind kind) : m_kind(kind) {}  // NOLINT: a profile is its case

    // standard, outline, cutFile, layered.
    static const QList<ExportProfile>& allCases();
    // The profiles with a file-name suffix: outline, cutFile, layered.
    static const QList<ExportProfile>& suffixedCases();
    // The profile whose raw value is exactly `rawValue` (case-sensitive).
    static std::optional<ExportProfile> fromRawValue(QStringView rawValue);

    constexpr Kind kind() const { return m_kind; }
    QString rawValue() const;
    QString title() const;
    QString description() const;
    QString suffix() const;
    // Whether exporting traces the source again (all but standard).
    bool retraces() const { return m_kind != standard; }

    // The settings this profile traces with, derived from a task's settings.
    ConversionSettings apply(const ConversionSettings& settings) const;

    // The export name: any profile suffix the name already carries is
    // replaced by this profile's; a name without extension gets "svg".
    QString outputFileName(const QString& fileName) const;

    // The name without the first known profile suffix ("-outline", "-cut",
    // "-layered", in that order) its stem ends with, unless nothing of the
    // stem would remain.
    static QString strippingSuffix(const QString& fileName);

    constexpr bool operator==(const ExportProfile& other) const = default;

private:
    Kind m_kind;
};

inline size_t qHash(const ExportProfile& profile, size_t seed = 0) {
    return qHash(profile.rawValue(), seed);
}
