/*
 * Pins the complete JSON form of the default settings and of each built-in preset, so that a
 * changed, renamed, added or dropped field fails the test. A table holds the expected values by
 * field and column. The test lines up the defaults and the catalogue in the same column order,
 * serialises each record and compares it row by row. The size checks come first because the record
 * number is used as an index into the table.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "settings/ConversionSettings.h"
#include "settings/PresetManager.h"

using namespace Qt::StringLiterals;

namespace {

// Every field of the default settings and of the seven built-in presets, as
// their JSON values (enumerations in their stored form), in field order.
// Columns: defaults, then the presets in catalogue order.
const QStringList kColumns{u"(defaults)"_s, u"Balanced"_s, u"AI Art"_s, u"Clean Bands"_s,
                           u"Logo"_s,       u"Detailed"_s, u"Cutout"_s, u"Photo"_s};

// One field across all records: cells[0] is the default and cells[i] belongs to preset i - 1 of
// the catalogue. Cells hold JSON source text, so strings carry their own escaped quotes.
struct Row {
    const char* key;
    // The size matches the eight names in kColumns. A row with fewer texts still compiles, as C++
    // fills the remaining pointers with null, so a new column needs a cell in each row.
    const char* cells[8];
};

// clang-format off
const Row kRows[] = {
    {"colorMode",           {"\"color\"", "\"color\"", "\"color\"", "\"color\"", "\"color\"", "\"color\"", "\"color\"", "\"color\""}},
    {"hierarchicalMode",    {"\"stacked\"", "\"cutout\"", "\"cutout\"", "\"cutout\"", "\"cutout\"", "\"cutout\"", "\"cutout\"", "\"stacked\""}},
    {"filterMode",          {"\"none\"", "\"none\"", "\"none\"", "\"none\"", "\"none\"", "\"none\"", "\"none\"", "\"none\""}},
    {"curveFittingMode",    {"\"spline\"", "\"spline\"", "\"spline\"", "\"spline\"", "\"spline\"", "\"spline\"", "\"spline\"", "\"spline\""}},
    {"shapewellPreset",     {"\"none\"", "\"none\"", "\"none\"", "\"none\"", "\"none\"", "\"none\"", "\"none\"", "\"none\""}},
    {"colorPrecision",      {"8", "8", "8", "8", "6", "8", "8", "8"}},
    {"gradientStep",        {"32", "8", "32", "64", "32", "8", "32", "48"}},
    {"cornerThreshold",     {"60", "60", "60", "60", "60", "60", "60", "180"}},
    {"segmentLength",       {"4.0", "4.0", "4.0", "4.0", "4.0", "4.0", "4.0", "4.0"}},
    {"spliceThreshold",     {"45", "45", "45", "45", "45", "45", "45", "45"}},
    {"filterSpeckle",       {"5", "3", "6", "6", "10", "3", "8", "5"}},
    {"pathPrecision",       {"3", "3", "3", "3", "3", "3", "3", "3"}},
    {"layerDifference",     {"16", "16", "16", "16", "16", "16", "16", "16"}},
    {"includeMetadata",     {"true", "true", "true", "true", "true", "true", "true", "true"}},
    {"optimizeOutput",      {"true", "true", "true", "true", "true", "true", "true", "true"}},
    {"optimizeSVG",         {"true", "true", "true", "true", "true", "true", "true", "true"}},
    {"advancedMode",        {"false", "false", "false", "false", "false", "false", "false", "false"}},
    {"quantizeColors",      {"false", "false", "false", "false", "false", "false", "false", "false"}},
    {"quantizedColorCount", {"192", "192", "192", "192", "192", "192", "192", "192"}},
    {"fitGradients",        {"true", "true", "true", "false", "false", "true", "false", "true"}},
    {"gradientStops",       {"8", "8", "8", "8", "8", "8", "8", "8"}},
    {"simplifyTolerance",   {"1.0", "1.0", "1.0", "1.0", "1.0", "0.5", "1.0", "1.0"}},
    {"maxColors",           {"0", "0", "32", "16", "12", "0", "0", "0"}},
    {"cleanBands",          {"false", "true", "true", "true", "true", "true", "true", "true"}},
    {"groupByFill",         {"true", "true", "true", "true", "true", "true", "true", "true"}},
    {"shapePrimitives",     {"false", "false", "false", "true", "true", "false", "false", "false"}},
    {"outputStyle",         {"\"filled\"", "\"filled\"", "\"filled\"", "\"filled\"", "\"filled\"", "\"filled\"", "\"filled\"", "\"filled\""}},
    {"upscale",             {"0.0", "0.0", "0.0", "0.0", "2.0", "0.0", "0.0", "0.0"}},
    {"enhance",             {"false", "false", "false", "false", "false", "false", "false", "false"}},
    {"denoise",             {"0", "0", "0", "0", "0", "0", "0", "0"}},
    {"subjectOnly",         {"false", "false", "false", "false", "false", "false", "false", "false"}},
    {"removeBackground",    {"false", "false", "false", "false", "false", "false", "false", "false"}},
    {"backgroundTolerance", {"32", "32", "32", "32", "32", "32", "32", "32"}},
    {"removeEnclosed",      {"true", "true", "true", "true", "true", "true", "true", "true"}},
    {"invert",              {"false", "false", "false", "false", "false", "false", "false", "false"}},
    {"binaryThreshold",     {"128", "128", "128", "128", "128", "128", "128", "128"}},
    {"binaryAdaptive",      {"false", "false", "false", "false", "false", "false", "false", "false"}},
    {"clustering",          {"\"color\"", "\"watershed\"", "\"color\"", "\"color\"", "\"color\"", "\"watershed\"", "\"bw\"", "\"color\""}},
    {"watershedDetail",     {"128", "240", "128", "128", "128", "350", "128", "128"}},
    {"optimizeLevel",       {"1", "2", "2", "2", "2", "2", "2", "2"}},
};
// clang-format on

QJsonValue cell(const char* text) {
    // The parser accepts only an array or object at the top level, so the scalar is wrapped: 8 is
    // parsed as [8] and its first element returned. Malformed text gives an empty array, for which
    // at(0) returns Undefined.
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

}  // namespace

TEST(SettingsTable, DefaultsAndEveryBuiltInPresetHoldEveryValue) {
    // This count and the JSON size of 40 checked below belong together. With distinct keys and
    // each row found in the JSON, equal counts mean that neither side has a field the other lacks.
    // A new setting needs a new row and both numbers raised.
    ASSERT_EQ(std::size(kRows), 40u);
    const std::vector<PresetMetadata>& catalogue = PresetManager::builtInPresets();
    // Stops the test instead of going on, since a longer catalogue would read past the end of
    // kColumns and of the cells.
    ASSERT_EQ(catalogue.size(), 7u);
    // The defaults take column 0, which shifts the presets by one: catalogue[3] is compared with
    // column 4, "Logo".
    std::vector<ConversionSettings> records{ConversionSettings::defaults()};
    for (size_t i = 0; i < catalogue.size(); ++i) {
        EXPECT_EQ(catalogue[i].name, kColumns[qsizetype(i + 1)]) << "catalogue order";
        // Comparing two bools checks both directions: Photo must be marked advanced, and the other
        // presets must not be.
        EXPECT_EQ(catalogue[i].advancedOnly, catalogue[i].name == u"Photo"_s)
            << catalogue[i].name.toStdString();
        // The lookup by name must agree with the catalogue. A missing name falls back to the
        // defaults, which cannot pass for a match: in the table cleanBands is false for the
        // defaults and true for each preset.
        EXPECT_EQ(
            ConversionSettings::presetsByName().value(catalogue[i].name, ConversionSettings::defaults()),
            catalogue[i].settings);
        records.push_back(catalogue[i].settings);
    }
    for (size_t column = 0; column < records.size(); ++column) {
        const QJsonObject json = records[column].toJson().value();
        EXPECT_EQ(json.size(), 40) << kColumns[qsizetype(column)].toStdString();
        // Fields are looked up by key, so the order of the rows has no effect on the result.
        for (const Row& row : kRows) {
            const QJsonValue expected = cell(row.cells[column]);
            // QJsonObject::value also returns Undefined for a missing key. Without this check, a
            // malformed cell and a missing field would compare as equal.
            ASSERT_FALSE(expected.isUndefined()) << row.key;
            // JSON values are compared, not their text: a cell of "4.0" matches the number 4, but
            // true does not match the string "true".
            EXPECT_EQ(json.value(QString::fromUtf8(row.key)), expected)
                << kColumns[qsizetype(column)].toStdString() << ": " << row.key;
        }
    }
}
