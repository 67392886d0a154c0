/*
 * Turns a chosen export variant into its texts, its trace settings and its output file name. The
 * texts and suffixes come from one constant table indexed by the Kind value, and the lookups by
 * raw value or suffix walk the profiles through that same table. The settings are derived on a
 * copy, and file names are split into stem and extension so that a suffix can be removed or added
 * before the extension.
 */
#include "trace/records/ExportProfile.h"

#include <iterator>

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
    // A dot before the last slash belongs to a folder: "v1.2/logo" has no extension, while
    // "v1.2/logo.svg" splits into "v1.2/logo" and "svg".
    if (dot < 0 || dot < slash) return {name, {}};
    return {name.left(dot), name.mid(dot + 1)};
}

QString joined(const QString& stem, const QString& extension) {
    return extension.isEmpty() ? stem : stem + u'.' + extension;
}

// What each profile shows and writes, in the order of the Kind cases.
struct Facts {
    QStringView rawValue;
    QStringView title;
    QStringView description;
    QStringView suffix;  // empty for the profile that keeps the name
};

constexpr Facts facts[] = {
    {u"standard", u"Standard", u"The SVG as traced, with the current settings", {}},
    {u"outline", u"Outline", u"Outlines only, each edge once, for laser and vinyl cutters", u"-outline"},
    {u"cutFile", u"Cut file", u"Flat colors, no gradients, one layer per color, for Cricut and Silhouette",
     u"-cut"},
    {u"layered", u"Layered", u"One group per color, gradients kept, for editing in Illustrator or Affinity",
     u"-layered"},
};
// This catches a missing or extra row but not a wrong order, so a new Kind needs its row at the
// matching position.
static_assert(std::size(facts) == ExportProfile::layered + 1, "one row per profile");

const Facts& factsOf(ExportProfile::Kind kind) {
    return facts[kind];
}

}  // namespace

const QList<ExportProfile>& ExportProfile::allCases() {
    static const QList<ExportProfile> cases{standard, outline, cutFile, layered};
    return cases;
}

const QList<ExportProfile>& ExportProfile::suffixedCases() {
    // Filtered from the table once, so a profile given a suffix there joins this list, and with it
    // the stripping of names, without further changes.
    static const QList<ExportProfile> cases = [] {
        QList<ExportProfile> suffixed;
        for (const ExportProfile profile : allCases()) {
            if (!factsOf(profile.kind()).suffix.isEmpty()) suffixed.append(profile);
        }
        return suffixed;
    }();
    return cases;
}

std::optional<ExportProfile> ExportProfile::fromRawValue(QStringView rawValue) {
    for (const ExportProfile profile : allCases()) {
        if (factsOf(profile.kind()).rawValue == rawValue) return profile;
    }
    return std::nullopt;
}

QString ExportProfile::rawValue() const {
    return factsOf(m_kind).rawValue.toString();
}

QString ExportProfile::title() const {
    return factsOf(m_kind).title.toString();
}

QString ExportProfile::description() const {
    return factsOf(m_kind).description.toString();
}

QString ExportProfile::suffix() const {
    return factsOf(m_kind).suffix.toString();
}

ConversionSettings ExportProfile::apply(const ConversionSettings& settings) const {
    // Fields that the chosen case does not set keep the task's values.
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
        // Of the caller's colour cap only a lower one survives: 8 stays 8, while 40 and the
        // uncapped 0 both become 16.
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
        // One suffix is removed at most: "logo-cut-outline.svg" becomes "logo-cut.svg". A file
        // called just "-cut.svg" keeps its name, as its stem would be left empty.
        const QString rest = parts.stem.chopped(suffix.size());
        if (!rest.isEmpty()) return joined(rest, parts.extension);
    }
    return fileName;
}

QString ExportProfile::outputFileName(const QString& fileName) const {
    // Stripping first keeps suffixes from piling up on repeated exports: for the outline profile
    // "logo-cut.svg" gives "logo-outline.svg", and for standard, whose suffix is empty,
    // "logo.svg".
    const SplitName parts = split(strippingSuffix(fileName));
    const QString extension = parts.extension.isEmpty() ? u"svg"_s : parts.extension;
    return parts.stem + suffix() + u'.' + extension;
}
