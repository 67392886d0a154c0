/*
 * Checks the inspector's controls from two sides. Two tests compare the static control table with
 * tables written out here; the others drive a seeded inspector through its setters or the settings
 * store and read back visibility, enablement, value texts and section footers. Inside those tests
 * each step builds on the settings left by the one before, so the order of the calls matters.
 * Reports are cleared just before a step whose own reports are to be counted.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "core/inspector/InspectorFixture.h"
#include "settings/SVGOptimizationSettings.h"

using namespace Qt::StringLiterals;

using CS = ConversionSettings;
using Kind = InspectorControl::Kind;
using Variant = InspectorControl::Variant;

namespace {

// Keeps the order of inspectorControls(), so comparing the result with a literal list checks a
// section's order as well as its membership.
QStringList idsOf(InspectorSection section) {
    QStringList ids;
    for (const InspectorControl& control : inspectorControls()) {
        if (control.section == section) ids << control.id;
    }
    return ids;
}

// The id must name an existing control, because the lookup result is dereferenced directly. A
// control without options gives an empty list, which is what the toggle rows expect.
QStringList optionLabels(const QString& id) {
    QStringList labels;
    for (const InspectorControl::Option& option : TraceInspector::control(id)->options)
        labels << option.label;
    return labels;
}

// label, kind, range, step, variant, format, refit, help of one slider row.
struct SliderRowSpec {
    QString id;
    QString label;
    double lower, upper, step;
    Variant variant;
    QString format;
    bool refit;
    // Left empty for a row without help, which asserts an empty text instead of skipping the
    // check.
    QString help;
};

TEST(InspectorSections, SliderRowsAsTheirTables) {
    const SliderRowSpec rows[] = {
        {u"binaryThreshold"_s, u"Threshold"_s, 0, 255, 1, Variant::snapped, u"%.0f"_s, false,
         u"The brightness that separates the shape from the background; 128 is middle grey"_s},
        {u"watershedDetail"_s, u"Watershed detail"_s, 0, 512, 1, Variant::snapped, u"%.0f"_s, false,
         u"How finely the picture is cut into regions; every 25 or so doubles the count. Past 255 the tracer "
         u"keeps "
         u"every region it found, so the top of the slider is as fine as the picture goes"_s},
        {u"colorPrecision"_s, u"Color precision"_s, 1, 8, 1, Variant::stepped, u"%.0f bits"_s, false, {}},
        {u"gradientStep"_s, u"Layer step"_s, 1, 96, 1, Variant::snapped, u"%.0f"_s, false, {}},
        {u"filterSpeckle"_s, u"Speckle"_s, 0, 16, 1, Variant::stepped, u"%.0f px"_s, false, {}},
        {u"gradientStops"_s, u"Stops"_s, 2, 16, 1, Variant::stepped, u"%.0f"_s, false, {}},
        {u"maxColors"_s, u"Max colors"_s, 0, 64, 1, Variant::snapped, u"%.0f"_s, false, {}},
        {u"simplifyTolerance"_s, u"Simplify"_s, 0, 3, 0.1, Variant::snapped, u"%.1f px"_s, true, {}},
        {u"cornerThreshold"_s, u"Corner"_s, 0, 180, 5, Variant::snapped, u"%.0f°"_s, true, {}},
        {u"segmentLength"_s, u"Segment"_s, 3.5, 10, 0.5, Variant::stepped, u"%.1f"_s, true, {}},
        {u"spliceThreshold"_s, u"Splice"_s, 0, 90, 5, Variant::stepped, u"%.0f°"_s, true, {}},
        {u"pathPrecision"_s, u"Path precision"_s, 0, 5, 1, Variant::stepped, u"%.0f"_s, true, {}},
    };
    for (const SliderRowSpec& row : rows) {
        // Names the row in failure messages, since the expectations in the loop do not say which
        // id they were checking.
        SCOPED_TRACE(row.id.toStdString());
        const InspectorControl& control = *TraceInspector::control(row.id);
        EXPECT_EQ(control.kind, Kind::slider);
        EXPECT_EQ(control.label, row.label);
        EXPECT_EQ(control.lower, row.lower);
        EXPECT_EQ(control.upper, row.upper);
        // The doubles are compared exactly, so a step such as 0.1 must come from the same literal
        // and not from a calculation that lands near it.
        EXPECT_EQ(control.step, row.step);
        EXPECT_EQ(control.variant, row.variant);
        EXPECT_EQ(control.valueFormat, row.format);
        EXPECT_EQ(control.refit, row.refit);
        EXPECT_EQ(control.helpText, row.help);
    }
    // Exactly these rows refit.
    QStringList refit;
    // Goes through the whole control table, not just the slider rows, so a refit flag on a toggle
    // or a menu would fail here too. The expected list follows the table's order.
    for (const InspectorControl& control : inspectorControls()) {
        if (control.refit) refit << control.id;
    }
    EXPECT_EQ(refit, (QStringList{u"simplifyTolerance"_s, u"cornerThreshold"_s, u"segmentLength"_s,
                                  u"spliceThreshold"_s, u"pathPrecision"_s}));
}

TEST(InspectorSections, OtherControlsAsTheirTables) {
    // Each section is compared as a whole, so a control that is added, removed or moved fails here
    // until its list is updated.
    EXPECT_EQ(idsOf(InspectorSection::regions),
              (QStringList{u"clustering"_s, u"invert"_s, u"binaryThreshold"_s, u"binaryAdaptive"_s,
                           u"watershedDetail"_s, u"hierarchicalMode"_s, u"colorPrecision"_s,
                           u"gradientStep"_s, u"filterSpeckle"_s}));
    EXPECT_EQ(idsOf(InspectorSection::color),
              (QStringList{u"fitGradients"_s, u"gradientStops"_s, u"maxColors"_s, u"cleanBands"_s}));
    EXPECT_EQ(
        idsOf(InspectorSection::curves),
        (QStringList{u"simplifyTolerance"_s, u"shapePrimitives"_s, u"previewInspectorAdvancedCurves"_s,
                     u"curveFittingMode"_s, u"cornerThreshold"_s, u"segmentLength"_s, u"spliceThreshold"_s}));
    EXPECT_EQ(idsOf(InspectorSection::output),
              (QStringList{u"outputStyle"_s, u"groupByFill"_s, u"pathPrecision"_s, u"optimizeLevel"_s}));
    EXPECT_EQ(idsOf(InspectorSection::svgOptimization),
              (QStringList{u"optimizationLevel"_s, u"svgResponsive"_s}));

    struct Spec {
        QString id;
        QString label;
        Kind kind;
        // In display order, and the positions count: chooseOption takes an index into this list,
        // so index 2 of clustering is Watershed. Empty for toggles and the disclosure.
        QStringList options;
        QString help;
    };
    // These rows and the slider rows of the previous test together cover each id in the five
    // section lists above, so a new control needs an entry in one of the two tables.
    const Spec specs[] = {
        {u"clustering"_s, u"Clustering"_s, Kind::menu, {u"Color"_s, u"Black & White"_s, u"Watershed"_s}, {}},
        {u"invert"_s,
         u"Trace light areas"_s,
         Kind::toggle,
         {},
         u"Traces the light parts of the image as the shape instead of the dark parts"_s},
        {u"binaryAdaptive"_s,
         u"Adaptive threshold"_s,
         Kind::toggle,
         {},
         u"Judges each pixel against its surroundings instead of one cut-off for the whole image, for uneven "
         u"lighting or a backdrop that fades across the picture"_s},
        {u"hierarchicalMode"_s, u"Layering"_s, Kind::segmented, {u"Stacked"_s, u"Cutout"_s}, {}},
        {u"fitGradients"_s, u"Fit gradients"_s, Kind::toggle, {}, {}},
        {u"cleanBands"_s, u"Clean bands"_s, Kind::toggle, {}, {}},
        {u"shapePrimitives"_s,
         u"Circles and rectangles"_s,
         Kind::toggle,
         {},
         u"Write a region as a <circle>, <ellipse> or <rect> when one fits it"_s},
        {u"previewInspectorAdvancedCurves"_s, u"Advanced curve fitting"_s, Kind::disclosure, {}, {}},
        {u"curveFittingMode"_s, u"Curves"_s, Kind::menu, {u"Spline"_s, u"Polygon"_s, u"Pixel"_s}, {}},
        {u"outputStyle"_s, u"Style"_s, Kind::segmented, {u"Filled"_s, u"Outlines only"_s}, {}},
        {u"groupByFill"_s,
         u"Group by color"_s,
         Kind::toggle,
         {},
         u"One compound path per color, in a <g> per fill"_s},
        {u"optimizeLevel"_s, u"Optimize"_s, Kind::segmented, {u"Off"_s, u"Basic"_s, u"Full"_s}, {}},
        {u"optimizationLevel"_s,
         u"Optimization"_s,
         Kind::menu,
         {u"Off"_s, u"Conservative"_s, u"Balanced"_s, u"Aggressive"_s},
         {}},
        {u"svgResponsive"_s,
         u"Responsive"_s,
         Kind::toggle,
         {},
         u"Remove the fixed width and height so the SVG scales to its container"_s},
    };
    for (const Spec& spec : specs) {
        SCOPED_TRACE(spec.id.toStdString());
        const InspectorControl& control = *TraceInspector::control(spec.id);
        EXPECT_EQ(control.label, spec.label);
        EXPECT_EQ(control.kind, spec.kind);
        EXPECT_EQ(optionLabels(spec.id), spec.options);
        EXPECT_EQ(control.helpText, spec.help);
    }
}

// Which controls a settings state shows and enables, and the note it gives.
TEST(InspectorSections, RegionsFollowTheClusteringMethod) {
    InspectorFixture f;
    TraceInspector& inspector = f.seeded();
    const QStringList bwGroup{u"invert"_s, u"binaryThreshold"_s, u"binaryAdaptive"_s};
    // Asks the inspector afresh on each call, so the same lambda serves each clustering state. The
    // ids come out in table order, which is why the expected lists put the method's own controls
    // between clustering and the shared ones.
    auto shown = [&] {
        QStringList ids;
        for (const QString& id : idsOf(InspectorSection::regions)) {
            if (inspector.isControlVisible(id)) ids << id;
        }
        return ids;
    };
    // setControlValue takes a menu's raw value, while chooseOption further down takes the option's
    // position.
    inspector.setControlValue(u"clustering"_s, u"color"_s);
    // These four stay visible under all three clustering methods. Black and white disables two of
    // them but hides none.
    const QStringList always{u"hierarchicalMode"_s, u"colorPrecision"_s, u"gradientStep"_s,
                             u"filterSpeckle"_s};
    EXPECT_EQ(shown(), QStringList{u"clustering"_s} + always);
    EXPECT_TRUE(inspector.sectionFooter(InspectorSection::regions).startsWith(u"Layer step is the color"_s));

    inspector.setControlValue(u"clustering"_s, u"bw"_s);
    EXPECT_EQ(shown(), QStringList{u"clustering"_s} + bwGroup + always);
    EXPECT_FALSE(inspector.isControlEnabled(u"colorPrecision"_s));
    EXPECT_FALSE(inspector.isControlEnabled(u"gradientStep"_s));
    EXPECT_TRUE(inspector.isControlEnabled(u"hierarchicalMode"_s));
    EXPECT_TRUE(inspector.isControlEnabled(u"filterSpeckle"_s));
    EXPECT_TRUE(inspector.sectionFooter(InspectorSection::regions).startsWith(u"Black & White traces"_s));

    // Drops the reports of the clustering changes, so the count below belongs to the adaptive
    // toggle alone: one change, one report.
    f.reports.clear();
    inspector.setControlValue(u"binaryAdaptive"_s, true);
    EXPECT_FALSE(inspector.isControlEnabled(u"binaryThreshold"_s));
    ASSERT_EQ(f.reports.size(), 1u);
    // Turning on the adaptive threshold disables the fixed one without wiping it; the report still
    // carries 128.
    EXPECT_EQ(f.reports[0].settings.binaryThreshold, 128);

    // Leaving black and white swaps its three controls for the watershed slider and enables color
    // precision again.
    inspector.chooseOption(u"clustering"_s, 2);
    EXPECT_EQ(shown(), (QStringList{u"clustering"_s, u"watershedDetail"_s} + always));
    EXPECT_TRUE(inspector.isControlEnabled(u"colorPrecision"_s));
    EXPECT_TRUE(
        inspector.sectionFooter(InspectorSection::regions).startsWith(u"Watershed cuts along edges"_s));

    CS settings = inspector.settings();
    // Lies past 255 but inside the slider's range of 0 to 512, so it is shown unchanged. The 600
    // offered next is over the top and is stored as 512.
    settings.watershedDetail = 300;
    inspector.setSettings(settings);
    EXPECT_EQ(inspector.controlValueText(u"watershedDetail"_s), u"300"_s);
    inspector.setControlValue(u"watershedDetail"_s, 600);
    EXPECT_EQ(inspector.settings().watershedDetail, 512);

    // The range starts at 1, so 0.2, which would round to 0, and the negative value after it both
    // end at 1.
    inspector.setControlValue(u"gradientStep"_s, 0.2);
    EXPECT_EQ(inspector.settings().gradientStep, 1);
    inspector.setControlValue(u"gradientStep"_s, -4);
    EXPECT_EQ(inspector.settings().gradientStep, 1);
    // layerDifference is a setting of its own; moving the layer step slider must leave it at its
    // default.
    EXPECT_EQ(inspector.settings().layerDifference, CS::defaults().layerDifference);
}

TEST(InspectorSections, ColorEnablementValueTextsAndNote) {
    InspectorFixture f;
    TraceInspector& inspector = f.seeded();
    inspector.setControlValue(u"clustering"_s, u"bw"_s);
    // Black and white disables these three, while cleanBands stays available.
    for (const QString& id : {u"fitGradients"_s, u"gradientStops"_s, u"maxColors"_s})
        EXPECT_FALSE(inspector.isControlEnabled(id)) << id.toStdString();
    EXPECT_TRUE(inspector.isControlEnabled(u"cleanBands"_s));

    inspector.setControlValue(u"clustering"_s, u"color"_s);
    // gradientStops depends on the fitGradients toggle as well as on the clustering method.
    // maxColors stays enabled with the toggle off.
    inspector.setControlValue(u"fitGradients"_s, false);
    EXPECT_FALSE(inspector.isControlEnabled(u"gradientStops"_s));
    EXPECT_TRUE(inspector.isControlEnabled(u"maxColors"_s));
    inspector.setControlValue(u"fitGradients"_s, true);
    EXPECT_TRUE(inspector.isControlEnabled(u"gradientStops"_s));

    // With a step of 1, 0.3 snaps to 0, and this slider shows zero as a word instead of a digit.
    // The value 1 is shown as a plain number again.
    inspector.setControlValue(u"maxColors"_s, 0.3);
    EXPECT_EQ(inspector.settings().maxColors, 0);
    EXPECT_EQ(inspector.controlValueText(u"maxColors"_s), u"Off"_s);
    inspector.setControlValue(u"maxColors"_s, 1);
    EXPECT_EQ(inspector.controlValueText(u"maxColors"_s), u"1"_s);

    const QString general = u"Gradients paint a region with a fitted ramp"_s;
    // The toolbar note appears only while maxColors is 0, so the 1 set above has to go before the
    // toolbar flag is tried.
    inspector.setControlValue(u"maxColors"_s, 0);
    EXPECT_TRUE(inspector.sectionFooter(InspectorSection::color).startsWith(general));
    // Written directly to the store and not through the inspector, so the footer has to look the
    // flag up when it is asked. No color count has been stored yet, which makes the 192 in the
    // text the fallback.
    f.store().setValue(TraceInspector::quantizeColorsEnabledKey, true);
    EXPECT_EQ(
        inspector.sectionFooter(InspectorSection::color),
        u"Reduce colors is on in the toolbar, so the palette is capped at 192 here too. Max colors, when "
        u"set, takes over."_s);
    // The footer quotes the stored count as it is, while the reported settings carry an adjusted
    // one: 100 is reported as 96, and 8 is raised to 16.
    f.store().setValue(TraceInspector::quantizeColorCountKey, 100);
    EXPECT_TRUE(inspector.sectionFooter(InspectorSection::color).contains(u"capped at 100 here"_s));
    EXPECT_EQ(inspector.reportedSettings().quantizedColorCount, 96);
    f.store().setValue(TraceInspector::quantizeColorCountKey, 8);
    EXPECT_EQ(inspector.reportedSettings().quantizedColorCount, 16);
    // A maxColors above zero takes precedence, so the general note returns although the toolbar
    // flag is still on.
    inspector.setControlValue(u"maxColors"_s, 12);
    EXPECT_TRUE(inspector.sectionFooter(InspectorSection::color).startsWith(general));
    // The toolbar's choice shows up in reportedSettings() but is not written back into the edited
    // settings.
    EXPECT_FALSE(inspector.settings().quantizeColors);
}

TEST(InspectorSections, CurvesGroupValueTextsAndNote) {
    InspectorFixture f;
    TraceInspector& inspector = f.seeded();
    EXPECT_FALSE(inspector.showAdvancedCurves());
    EXPECT_FALSE(inspector.isControlVisible(u"cornerThreshold"_s));
    EXPECT_TRUE(
        inspector.sectionFooter(InspectorSection::curves).startsWith(u"Simplify re-fits each outline"_s));
    // Opening the group is view state: it is remembered in the store and reveals the sliders, but
    // it must not send a report, as no traced setting changed.
    f.reports.clear();
    inspector.setControlValue(u"previewInspectorAdvancedCurves"_s, true);
    EXPECT_TRUE(f.store().boolValue(TraceInspector::advancedCurvesKey));
    EXPECT_TRUE(inspector.isControlVisible(u"cornerThreshold"_s));
    EXPECT_TRUE(inspector.sectionFooter(InspectorSection::curves).startsWith(u"The defaults serve"_s));
    EXPECT_TRUE(f.reports.empty());

    // The step is 5, so 92 goes down to 90 and 93 goes up to 95; 181 is over the range and stops
    // at 180.
    const std::pair<double, qint64> corners[] = {{92, 90}, {93, 95}, {181, 180}};
    for (const auto& [offered, stored] : corners) {
        inspector.setControlValue(u"cornerThreshold"_s, offered);
        EXPECT_EQ(inspector.settings().cornerThreshold, stored) << offered;
    }
    // The step is 0.1, so 0.04 falls to 0 and reads as Off, 0.1 stays as it is, and 2.96 rounds up
    // to 3.0.
    const std::pair<double, QString> simplify[] = {{0.04, u"Off"_s}, {0.1, u"0.1 px"_s}, {2.96, u"3.0 px"_s}};
    for (const auto& [offered, text] : simplify) {
        inspector.setControlValue(u"simplifyTolerance"_s, offered);
        EXPECT_EQ(inspector.controlValueText(u"simplifyTolerance"_s), text) << offered;
    }
    EXPECT_EQ(inspector.settings().simplifyTolerance, 3.0);  // clamped to the top

    CS settings = inspector.settings();
    // Below the slider's lower end of 3.5. Settings handed over as a whole are not clamped to the
    // slider ranges, so the text shows the real value.
    settings.segmentLength = 3.0;
    inspector.setSettings(settings);
    // Cleared after the settings went in, so the check below proves that merely showing an
    // out-of-range value neither corrects nor reports it.
    f.reports.clear();
    EXPECT_EQ(inspector.controlValueText(u"segmentLength"_s), u"3.0"_s);
    EXPECT_TRUE(f.reports.empty());

    inspector.chooseOption(u"curveFittingMode"_s, 2);
    EXPECT_EQ(inspector.settings().curveFittingMode, CS::CurveFittingMode::pixel);
    // The three sliders stay enabled in pixel mode, and the 3.0 below shows that changing another
    // control does not pull the segment length into its range.
    for (const QString& id : {u"cornerThreshold"_s, u"segmentLength"_s, u"spliceThreshold"_s})
        EXPECT_TRUE(inspector.isControlEnabled(id)) << id.toStdString();
    EXPECT_EQ(inspector.settings().segmentLength, 3.0);
}

TEST(InspectorSections, OutputAndOptimization) {
    InspectorFixture f;
    TraceInspector& inspector = f.seeded();
    // Nothing has been stored yet, so this is the default choice, Balanced.
    EXPECT_EQ(inspector.selectedOptionIndex(u"optimizationLevel"_s), 2);
    EXPECT_FALSE(inspector.controlValue(u"svgResponsive"_s).toBool());

    inspector.chooseOption(u"optimizationLevel"_s, 0);
    // The fallback is the opposite of the expected value, so a key that was not written fails the
    // check instead of passing by default. Choosing Off clears the flag and leaves the preset key
    // unwritten.
    EXPECT_FALSE(f.store().boolValue(TraceInspector::autoOptimizeEnabledKey, true));
    EXPECT_FALSE(f.store().contains(SVGOptimizationSettings::DefaultsKey::preset));
    // Any level but Off needs two entries: the flag goes on and the level's raw value is stored.
    inspector.chooseOption(u"optimizationLevel"_s, 3);
    EXPECT_TRUE(f.store().boolValue(TraceInspector::autoOptimizeEnabledKey, false));
    EXPECT_EQ(f.store().stringValue(SVGOptimizationSettings::DefaultsKey::preset), u"aggressive"_s);
    EXPECT_TRUE(inspector.showsAggressiveWarning());
    EXPECT_TRUE(
        inspector.sectionFooter(InspectorSection::svgOptimization).startsWith(u"Aggressive rounds"_s));

    // The stored level is still aggressive here; the flag wins over it, so the menu shows Off and
    // the warning goes away.
    f.store().setValue(TraceInspector::autoOptimizeEnabledKey, false);
    EXPECT_EQ(inspector.selectedOptionIndex(u"optimizationLevel"_s), 0);
    EXPECT_FALSE(inspector.showsAggressiveWarning());
    EXPECT_TRUE(
        inspector.sectionFooter(InspectorSection::svgOptimization).startsWith(u"Optimization runs"_s));

    f.store().setValue(TraceInspector::autoOptimizeEnabledKey, true);
    // No option has this raw value. With the flag on, the index becomes -1, meaning no selection,
    // and not a fallback to one of the levels.
    f.store().setValue(SVGOptimizationSettings::DefaultsKey::preset, u"extreme"_s);
    EXPECT_EQ(inspector.selectedOptionIndex(u"optimizationLevel"_s), -1);
    // The optimization choices so far went to the store alone, so none of them may have caused a
    // report or a retrace.
    EXPECT_TRUE(f.reports.empty());
    EXPECT_EQ(f.retraces, 0);

    // Read before the style changes, as the later comparison needs the text for the filled style.
    const QString filledNote = inspector.sectionFooter(InspectorSection::output);
    inspector.chooseOption(u"outputStyle"_s, 1);
    EXPECT_EQ(
        inspector.sectionFooter(InspectorSection::output),
        u"Outlines only strokes each region's edge once and fills nothing, for cutting machines and line "
        u"art."_s);
    EXPECT_NE(filledNote, inspector.sectionFooter(InspectorSection::output));
    for (const QString& id : {u"groupByFill"_s, u"pathPrecision"_s, u"optimizeLevel"_s})
        EXPECT_TRUE(inspector.isControlEnabled(id) && inspector.isControlVisible(id)) << id.toStdString();
    // Zero digits is a real precision, so it reads as 0 and not as Off, unlike zero in Max colors
    // or Simplify.
    for (int digits = 0; digits <= 5; ++digits) {
        inspector.setControlValue(u"pathPrecision"_s, digits);
        EXPECT_EQ(inspector.controlValueText(u"pathPrecision"_s), QString::number(digits));
    }
}

TEST(InspectorSections, SliderTextsKeepThePointUnderADecimalCommaLocale) {
    // A default-constructed QLocale is a copy of the current default. The default is shared by the
    // whole process, so it is put back at the end to keep the change from leaking into later
    // tests.
    const QLocale previous;
    // German writes a decimal comma, so text formatted through the default locale would come out
    // as 0,1 px and fail below.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    InspectorFixture f;
    TraceInspector& inspector = f.seeded();
    inspector.setControlValue(u"simplifyTolerance"_s, 0.1);
    EXPECT_EQ(inspector.controlValueText(u"simplifyTolerance"_s), u"0.1 px"_s);
    // On the slider's half-unit grid, so snapping does not alter it and only the formatting is
    // under test.
    inspector.setControlValue(u"segmentLength"_s, 4.5);
    EXPECT_EQ(inspector.controlValueText(u"segmentLength"_s), u"4.5"_s);
    QLocale::setDefault(previous);
}

}  // namespace
