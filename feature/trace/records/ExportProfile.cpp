#include "trace/records/ExportProfile.h"

using namespace Qt::StringLiterals;

namespace {

struct SplitName {
    QString stem;
    QString extension;  // empty when the last component has no dot
};

// The extension is the text after the last dot of the last path component.
SplitName split(const QString& name) {
    const qsizetype slash = name.lastIndexOf(u'/');
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || dot < slash) return {name, {}};
    return {name.left(dot), name.mid(dot + 1)};
}

QString joined(const QString& stem, const QString& extension) {
    return extension.isEmpty() ? stem : stem + u'.' + extension;
}

}  // namespace

const QList<ExportProfile>& ExportProfile::allCases() {
    static const QList<ExportProfile> cases{standard, outline, cutFile, layered};
    return cases;
}

const QList<ExportProfile>& ExportProfile::suffixedCases() {
    static const QList<ExportProfile> cases{outline, cutFile, layered};
    return cases;
}

std::optional<ExportProfile> ExportProfile::fromRawValue(QStringView rawValue) {
    for (const ExportProfile profile : allCases()) {
        if (profile.rawValue() == rawValue) return profile;
    }
    return std::nullopt;
}

QString ExportProfile::rawValue() const {
    switch (m_kind) {
        case standard:
            return u"standard"_s;
        case outline:
            return u"outline"_s;
        case cutFile:
            return u"cutFile"_s;
        case layered:
            return u"layered"_s;
    }
    return {};
}

QString ExportProfile::title() const {
    switch (m_kind) {
        case standard:
            return u"Standard"_s;
        case outline:
            return u"Outline"_s;
        case cutFile:
            return u"Cut file"_s;
        case layered:
            return u"Layered"_s;
    }
    return {};
}

QString ExportProfile::description() const {
    switch (m_kind) {
        case standard:
            return u"The SVG as traced, with the current settings"_s;
        case outline:
            return u"Outlines only, each edge once, for laser and vinyl cutters"_s;
        case cutFile:
            return u"Flat colors, no gradients, one layer per color, for Cricut and Silhouette"_s;
        case layered:
            return u"One group per color, gradients kept, for editing in Illustrator or Affinity"_s;
    }
    return {};
}

QString ExportProfile::suffix() const {
    switch (m_kind) {
        case standard:
            return {};
        case outline:
            return u"-outline"_s;
        case cutFile:
            return u"-cut"_s;
        case layered:
            return u"-layered"_s;
    }
    return {};
}

ConversionSettings ExportProfile::apply(const ConversionSettings& settings) const {
    ConversionSettings s = settings;
    switch (m_kind) {
        case standard:
            break;
        case outline:
            s.hierarchicalMode = ConversionSettings::HierarchicalMode::cutout;
            s.fitGradients = false;
            s.outputStyle = ConversionSettings::OutputStyle::strokeEdges;
            s.groupByFill = true;
            break;
        case cutFile:
            s.hierarchicalMode = ConversionSettings::HierarchicalMode::cutout;
            s.fitGradients = false;
            s.groupByFill = true;
            s.shapePrimitives = false;
            // At most 16 colours; an uncapped setting gets the cap too.
            if (s.maxColors == 0 || s.maxColors >= 16) s.maxColors = 16;
            s.optimizeLevel = 2;
            break;
        case layered:
            s.groupByFill = true;
            s.optimizeLevel = 2;
            break;
    }
    return s;
}

QString ExportProfile::strippingSuffix(const QString& fileName) {
    const SplitName parts = split(fileName);
    for (const ExportProfile profile : suffixedCases()) {
        const QString suffix = profile.suffix();
        if (!parts.stem.endsWith(suffix)) continue;
        const QString rest = parts.stem.chopped(suffix.size());
        if (!rest.isEmpty()) return joined(rest, parts.extension);
    }
    return fileName;
}

QString ExportProfile::outputFileName(const QString& fileName) const {
    const SplitName parts = split(strippingSuffix(fileName));
    const QString extension = parts.extension.isEmpty() ? u"svg"_s : parts.extension;
    return parts.stem + suffix() + u'.' + extension;
}
