/*
 * These tests pin down export profiles as value objects: the texts and raw names they carry, the
 * settings they derive from a task's settings, and the file names they give an export. Expected
 * settings are built by copying the input and overriding the fields a profile may change, then
 * compared as a whole with the result of apply(). The naming tests go from stripping a profile
 * suffix to composing an output name, which relies on that stripping. The tests share no state, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "settings/ConversionSettings.h"
#include "trace/records/ExportProfile.h"

using namespace Qt::StringLiterals;
using Settings = ConversionSettings;

TEST(ExportProfile, CasesTextsAndRawValues) {
    struct Row {
        ExportProfile profile;
        QString raw, title, description, suffix;
        bool retraces;
    };
    // Rows stand in the order allCases() must return, since the loop pairs the two by index.
    const Row rows[] = {
        {ExportProfile::standard, u"standard"_s, u"Standard"_s,
         u"The SVG as traced, with the current settings"_s, u""_s, false},
        {ExportProfile::outline, u"outline"_s, u"Outline"_s,
         u"Outlines only, each edge once, for laser and vinyl cutters"_s, u"-outline"_s, true},
        {ExportProfile::cutFile, u"cutFile"_s, u"Cut file"_s,
         u"Flat colors, no gradients, one layer per color, for Cricut and Silhouette"_s, u"-cut"_s, true},
        {ExportProfile::layered, u"layered"_s, u"Layered"_s,
         u"One group per color, gradients kept, for editing in Illustrator or Affinity"_s, u"-layered"_s,
         true},
    };
    // A wrong count ends the test here, before the loop indexes up to 3.
    ASSERT_EQ(ExportProfile::allCases().size(), 4);
    for (qsizetype i = 0; i < 4; ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(ExportProfile::allCases()[i], row.profile);
        EXPECT_EQ(row.profile.rawValue(), row.raw);
        EXPECT_EQ(row.profile.title(), row.title);
        EXPECT_EQ(row.profile.description(), row.description);
        EXPECT_EQ(row.profile.suffix(), row.suffix);
        EXPECT_EQ(row.profile.retraces(), row.retraces);
        // Reading the raw value back must give the same profile, so a stored choice survives a
        // round trip.
        EXPECT_EQ(ExportProfile::fromRawValue(row.raw), row.profile);
    }
    EXPECT_EQ(ExportProfile::suffixedCases(),
              (QList<ExportProfile>{ExportProfile::outline, ExportProfile::cutFile, ExportProfile::layered}));
    EXPECT_EQ(ExportProfile::defaultsKey, u"exportProfile"_s);

    // Equal profiles would collapse into one entry, so a size of 4 shows that all are distinct.
    const QSet<ExportProfile> all(ExportProfile::allCases().begin(), ExportProfile::allCases().end());
    EXPECT_EQ(all.size(), 4);
}

TEST(ExportProfile, OnlyExactRawValuesMakeAProfile) {
    // Matching is exact: case and a trailing space count, and neither a suffix such as "-cut" nor
    // its bare word stands in for "cutFile".
    for (const QString& text :
         {u"CutFile"_s, u"cut"_s, u"-cut"_s, u""_s, u"cutFile "_s, u"Standard"_s, u"cutfile"_s})
        EXPECT_FALSE(ExportProfile::fromRawValue(text)) << text.toStdString();
}

TEST(ExportProfile, StandardKeepsTheSettings) {
    Settings s = Settings::defaults();
    // These values would show a change: the cut file profile turns 40 colors into 16, and the
    // three others set groupByFill to true.
    s.maxColors = 40;
    s.optimizeLevel = 0;
    s.groupByFill = false;
    EXPECT_EQ(ExportProfile(ExportProfile::standard).apply(s), s);
}

TEST(ExportProfile, DerivedSettings) {
    // A task's settings that every profile would change.
    Settings base = Settings::defaults();
    base.hierarchicalMode = Settings::HierarchicalMode::stacked;
    base.fitGradients = true;
    base.outputStyle = Settings::OutputStyle::filled;
    base.groupByFill = false;
    base.shapePrimitives = true;
    base.maxColors = 40;
    base.optimizeLevel = 1;

    // The outline keeps shapePrimitives, the 40 colors and optimizeLevel 1 from the base.
    Settings outline = base;
    outline.hierarchicalMode = Settings::HierarchicalMode::cutout;
    outline.fitGradients = false;
    outline.outputStyle = Settings::OutputStyle::strokeEdges;
    outline.groupByFill = true;
    EXPECT_EQ(ExportProfile(ExportProfile::outline).apply(base), outline);

    Settings cut = base;
    cut.hierarchicalMode = Settings::HierarchicalMode::cutout;
    cut.fitGradients = false;
    cut.groupByFill = true;
    cut.shapePrimitives = false;
    cut.maxColors = 16;
    cut.optimizeLevel = 2;
    EXPECT_EQ(ExportProfile(ExportProfile::cutFile).apply(base), cut);

    // Layered leaves stacking, gradients, primitives and the color count alone; it only groups by
    // fill and raises optimizeLevel from 1 to 2.
    Settings layered = base;
    layered.groupByFill = true;
    layered.optimizeLevel = 2;
    EXPECT_EQ(ExportProfile(ExportProfile::layered).apply(base), layered);
}

TEST(ExportProfile, CutFileCapsColorsAtSixteen) {
    // Zero becomes 16 as well, so a plain minimum, which would leave it at 0, is not enough.
    // Values from 1 to 16 and the negative one pass through unchanged.
    const std::pair<qint64, qint64> cases[] = {{0, 16}, {8, 8},   {16, 16}, {40, 16},
                                               {1, 1},  {15, 15}, {-3, -3}};
    for (const auto& [given, expected] : cases) {
        Settings s = Settings::defaults();
        s.maxColors = given;
        EXPECT_EQ(ExportProfile(ExportProfile::cutFile).apply(s).maxColors, expected) << given;
    }
}

TEST(ExportProfile, OutlineOnCutoutStrokesChangesOnlyGradientsAndGrouping) {
    Settings s = Settings::defaults();
    s.outputStyle = Settings::OutputStyle::strokeEdges;
    s.hierarchicalMode = Settings::HierarchicalMode::cutout;
    s.fitGradients = true;
    s.groupByFill = false;
    Settings expected = s;
    expected.fitGradients = false;
    expected.groupByFill = true;
    EXPECT_EQ(ExportProfile(ExportProfile::outline).apply(s), expected);
}

TEST(ExportProfile, StrippingSuffix) {
    // A suffix counts only at the end of the stem, before the last dot: "logo.tar-cut.gz" loses
    // it, while "logo-cut.tar.gz" has the stem "logo-cut.tar" and keeps it. Just one suffix goes,
    // case matters, and a name that is nothing but a suffix stays whole rather than ending up
    // empty. A dot in a folder name does not start an extension.
    const std::pair<QString, QString> cases[] = {
        {u"logo.svg"_s, u"logo.svg"_s},
        {u"logo-outline.svg"_s, u"logo.svg"_s},
        {u"logo-cut.png"_s, u"logo.png"_s},
        {u"logo-layered"_s, u"logo"_s},
        {u"a-outline-cut.svg"_s, u"a-outline.svg"_s},
        {u"-cut.svg"_s, u"-cut.svg"_s},
        {u"-outline"_s, u"-outline"_s},
        {u"logo-CUT.svg"_s, u"logo-CUT.svg"_s},
        {u"logo-cut.tar.gz"_s, u"logo-cut.tar.gz"_s},
        {u"logo.tar-cut.gz"_s, u"logo.tar.gz"_s},
        {u"my.folder/logo-cut"_s, u"my.folder/logo"_s},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(ExportProfile::strippingSuffix(name), expected) << name.toStdString();
}

TEST(ExportProfile, OutputFileNames) {
    struct Case {
        QString name;
        ExportProfile profile;
        QString expected;
    };
    // The old suffix is stripped before the new one is added, so "logo-outline.svg" as a cut file
    // becomes "logo.svg", then "logo-cut.svg", and exporting "a-layered.svg" as layered again does
    // not double the suffix. An existing extension is kept, and a name without one gets ".svg",
    // even under the standard profile.
    const Case cases[] = {
        {u"logo.svg"_s, ExportProfile::outline, u"logo-outline.svg"_s},
        {u"logo-outline.svg"_s, ExportProfile::cutFile, u"logo-cut.svg"_s},
        {u"logo-cut.svg"_s, ExportProfile::standard, u"logo.svg"_s},
        {u"logo"_s, ExportProfile::layered, u"logo-layered.svg"_s},
        {u"logo.png"_s, ExportProfile::outline, u"logo-outline.png"_s},
        {u"-cut.svg"_s, ExportProfile::standard, u"-cut.svg"_s},
        {u"a-layered.svg"_s, ExportProfile::layered, u"a-layered.svg"_s},
        {u"a-outline-cut.svg"_s, ExportProfile::standard, u"a-outline.svg"_s},
        {u"logo"_s, ExportProfile::standard, u"logo.svg"_s},
        {u"my.folder/logo"_s, ExportProfile::cutFile, u"my.folder/logo-cut.svg"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.profile.outputFileName(c.name), c.expected)
            << c.name.toStdString() << " as " << c.profile.rawValue().toStdString();
}
