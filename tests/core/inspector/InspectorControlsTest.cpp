/*
 * Compares the inspector's control table with the expected rows for the image section, then checks
 * how controls act on the conversion settings. Tests go through TraceInspector by control id: a
 * write changes the settings and produces a report, which the fixture collects. Visibility,
 * enabled state and the selected segment are then read back from the inspector. A fresh fixture is
 * used where leftover reports or settings would blur the result.
 */
#include <gtest/gtest.h>

#include "core/inspector/InspectorFixture.h"

using namespace Qt::StringLiterals;

using CS = ConversionSettings;
using Kind = InspectorControl::Kind;
using Variant = InspectorControl::Variant;

namespace {

// One row as the section's table gives it.
struct Expected {
    QString id;
    QString label;
    Kind kind;
    // Range, step, variant and format are compared for sliders only; other kinds fill them with
    // placeholders.
    double lower = 0, upper = 0, step = 0;
    Variant variant = Variant::stepped;
    QString format;
    bool refit = false;
    QStringList options;
    QString help;
};

QStringList optionLabels(const InspectorControl& control) {
    QStringList labels;
    for (const InspectorControl::Option& option : control.options) labels << option.label;
    return labels;
}

// Compares the ids first, in table order, so a missing, extra or moved control is reported as a
// list. The details of each row follow.
void expectSection(InspectorSection section, const std::vector<Expected>& rows) {
    QStringList ids;
    for (const InspectorControl& control : inspectorControls()) {
        if (control.section == section) ids << control.id;
    }
    QStringList expectedIds;
    for (const Expected& row : rows) expectedIds << row.id;
    // A failed assertion leaves this helper, which keeps the loop below from dereferencing a
    // control that does not exist.
    ASSERT_EQ(ids, expectedIds);

    for (const Expected& row : rows) {
        SCOPED_TRACE(row.id.toStdString());
        const InspectorControl& control = *TraceInspector::control(row.id);
        EXPECT_EQ(control.label, row.label);
        EXPECT_EQ(control.kind, row.kind);
        EXPECT_EQ(optionLabels(control), row.options);
        EXPECT_EQ(control.helpText, row.help);
        EXPECT_EQ(control.refit, row.refit);
        if (row.kind != Kind::slider) continue;
        EXPECT_EQ(control.lower, row.lower);
        EXPECT_EQ(control.upper, row.upper);
        EXPECT_EQ(control.step, row.step);
        EXPECT_EQ(control.variant, row.variant);
        EXPECT_EQ(control.valueFormat, row.format);
    }
}

TEST(InspectorControls, ImageSectionAsItsTable) {
    // Values stand in the order of Expected's fields. For the tolerance slider that means a range
    // of 0 to 96 in steps of 1, snapped and shown without decimals.
    expectSection(
        InspectorSection::image,
        {
            {u"removeBackground"_s,
             u"Remove background"_s,
             Kind::toggle,
             0,
             0,
             0,
             Variant::stepped,
             {},
             false,
             {},
             u"Clears the color that touches the image edges, so a logo on a flat backdrop comes out on "
             u"transparency"_s},
            {u"backgroundTolerance"_s,
             u"Tolerance"_s,
             Kind::slider,
             0,
             96,
             1,
             Variant::snapped,
             u"%.0f"_s,
             false,
             {},
             {}},
            {u"removeEnclosed"_s,
             u"Remove enclosed areas"_s,
             Kind::toggle,
             0,
             0,
             0,
             Variant::stepped,
             {},
             false,
             {},
             u"Also clears backdrop-colored gaps the fill can't reach from the edge, like the inside of an "
             u"O; "
             u"switch off if the design has details in that color"_s},
            {u"subjectOnly"_s,
             u"Subject only"_s,
             Kind::toggle,
             0,
             0,
             0,
             Variant::stepped,
             {},
             false,
             {},
             u"Clear the background and trace only the main subject"_s},
            {u"upscale"_s,
             u"Upscale"_s,
             Kind::segmented,
             0,
             0,
             0,
             Variant::stepped,
             {},
             false,
             {u"Off"_s, u"Auto"_s, u"2×"_s},
             {}},
            {u"enhance"_s,
             u"Enhance"_s,
             Kind::toggle,
             0,
             0,
             0,
             Variant::stepped,
             {},
             false,
             {},
             u"Cleans up and sharpens a small image before tracing; only used when the image is doubled"_s},
            {u"denoise"_s,
             u"Denoise"_s,
             Kind::segmented,
             0,
             0,
             0,
             Variant::stepped,
             {},
             false,
             {u"Off"_s, u"Light"_s, u"Strong"_s},
             {}},
        });
}

// Every control that edits the tracing options writes exactly its own field.
TEST(InspectorControls, EachWriteChangesExactlyItsOwnField) {
    for (const InspectorControl& control : inspectorControls()) {
        // Controls that do not write to the settings would change no field and so fail the
        // comparison below.
        if (!control.writesSettings) continue;
        SCOPED_TRACE(control.id.toStdString());
        // New for each control, so that the single report counted below comes from this write
        // alone.
        InspectorFixture f;
        TraceInspector& inspector = f.seeded();
        const CS before = inspector.settings();
        switch (control.kind) {
            case Kind::toggle:
                inspector.setControlValue(control.id, !inspector.controlValue(control.id).toBool());
                break;
            case Kind::slider: {
                const double current = inspector.controlValue(control.id).toDouble();
                // Jumps to an end of the range where the slider is not already standing, because
                // writing the current value would change nothing.
                inspector.setControlValue(control.id,
                                          current == control.lower ? control.upper : control.lower);
                break;
            }
            case Kind::segmented:
            case Kind::menu:
                // Picks the first option unless it is already selected, and the second then, so
                // the choice is a real change. This needs at least two options.
                inspector.chooseOption(control.id, inspector.selectedOptionIndex(control.id) == 0 ? 1 : 0);
                break;
            // A disclosure has no value to write, so one marked as writing settings would fail the
            // check below.
            case Kind::disclosure:
                break;
        }
        // This relies on each control's id being the same as the name of the settings field it
        // edits.
        EXPECT_EQ(changedFields(before, inspector.settings()), QStringList{control.id});
        ASSERT_EQ(f.reports.size(), 1u);
        EXPECT_EQ(f.reports[0].change, TraceChange::committed);
    }
}

TEST(InspectorControls, SnappedSlidersRoundAndClamp) {
    // Halves round up and the range is applied as well: 37.5 is stored as 38, 97 is cut to 96 and
    // -3 is raised to 0.
    const std::pair<double, qint64> cases[] = {{37.6, 38}, {37.5, 38}, {37.4, 37}, {97, 96}, {-3, 0}};
    for (const auto& [offered, stored] : cases) {
        InspectorFixture f;
        f.seeded().setControlValue(u"backgroundTolerance"_s, offered);
        EXPECT_EQ(f.inspector->settings().backgroundTolerance, stored) << offered;
    }
}

TEST(InspectorControls, UpscaleSegmentsStoreTheirFactors) {
    InspectorFixture f;
    TraceInspector& inspector = f.seeded();
    // The stored factor is not the segment's position: Off is 1.0, Auto is 0.0 and the doubling
    // segment is 2.0.
    const std::pair<int, double> cases[] = {{0, 1.0}, {1, 0.0}, {2, 2.0}};
    for (const auto& [index, factor] : cases) {
        inspector.chooseOption(u"upscale"_s, index);
        EXPECT_EQ(inspector.settings().upscale, factor);
        EXPECT_EQ(inspector.selectedOptionIndex(u"upscale"_s), index);
    }
    CS odd = inspector.settings();
    // A factor that no segment stands for is kept and shown as no selection (-1), not moved to the
    // nearest one. Enhance stays available with it.
    odd.upscale = 1.5;
    inspector.setSettings(odd);
    EXPECT_EQ(inspector.selectedOptionIndex(u"upscale"_s), -1);
    EXPECT_TRUE(inspector.isControlEnabled(u"enhance"_s));
}

TEST(InspectorControls, BackgroundRowsHideWithoutLosingTheirValues) {
    InspectorFixture f;
    TraceInspector& inspector = f.seeded();
    CS settings = inspector.settings();
    settings.removeBackground = true;
    settings.backgroundTolerance = 50;
    settings.removeEnclosed = false;
    inspector.setSettings(settings);
    EXPECT_TRUE(inspector.isControlVisible(u"backgroundTolerance"_s));
    EXPECT_TRUE(inspector.isControlVisible(u"removeEnclosed"_s));
    EXPECT_EQ(inspector.controlValueText(u"backgroundTolerance"_s), u"50"_s);

    // Drops whatever was reported during the setup, so the count below covers just the toggle.
    f.reports.clear();
    inspector.setControlValue(u"removeBackground"_s, false);
    EXPECT_FALSE(inspector.isControlVisible(u"backgroundTolerance"_s));
    EXPECT_FALSE(inspector.isControlVisible(u"removeEnclosed"_s));
    ASSERT_EQ(f.reports.size(), 1u);
    // The report carries the hidden rows' values unchanged: 50 and false survive, ready for when
    // the removal is switched on again.
    EXPECT_EQ(f.reports[0].settings.backgroundTolerance, 50);
    EXPECT_FALSE(f.reports[0].settings.removeEnclosed);
}

TEST(InspectorControls, ImageNoteNamesBothSizes) {
    InspectorFixture f;
    // The footer is read without seeding the inspector. Only its key phrases are compared, so the
    // wording between them may change while both pixel limits, 640 and 1024, must stay.
    const QString note = f.inspector->sectionFooter(InspectorSection::image);
    EXPECT_TRUE(note.startsWith(u"Remove background clears the color at the image edges"_s));
    EXPECT_TRUE(note.contains(u"doubles an image under 640 px on its longer side"_s));
    EXPECT_TRUE(note.contains(u"works on images up to 1024 px, and is meant"_s));
    EXPECT_TRUE(note.endsWith(u"leaves in flat areas."_s));
}

}  // namespace
