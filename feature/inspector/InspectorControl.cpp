/*
 * Describes the inspector's controls as data: each has an id, a section, a kind and a label, with
 * functions that read its value from a TraceInspector and write it back. One builder per section
 * creates its controls, binds them to a field of ConversionSettings or to a property of the
 * inspector, and adds conditions for showing and enabling them. The inspector is passed in at each
 * call and never captured, so the one list that inspectorControls() builds holds no inspector's
 * state. Writes to a settings field go through writeSettings, which replaces the settings as a
 * whole.
 */
#include "inspector/InspectorControl.h"

#include <cmath>

#include "inspector/TraceInspector.h"
#include "settings/SVGOptimizationSettings.h"

using namespace Qt::StringLiterals;

using CS = ConversionSettings;
using Kind = InspectorControl::Kind;
using Variant = InspectorControl::Variant;

// The low word replaces the number strictly below `lowBelow`: for Max colors, with "Off" and 1, 0
// reads "Off" and 1 reads "1". Otherwise `valueFormat` goes to asprintf with one double, so it
// must hold exactly one floating-point conversion, such as "%.0f bits"; an integer conversion like
// %d would be undefined behavior.
QString InspectorControl::valueText(double value) const {
    if (!lowWord.isEmpty() && value < lowBelow) return lowWord;
    return QString::asprintf(valueFormat.toUtf8().constData(), value);
}

// Steps are counted from zero, not from `lower`, so a lower bound should itself be a multiple of
// the step, as 3.5 is with 0.5. With step 5, 47 becomes 5 × round(9.4) = 45 and 48 becomes 50.
double InspectorControl::snapped(double value) const {
    // Written as a negation so that a NaN step ends here too. The value then comes back as it is,
    // without being held to the range.
    if (!(step > 0)) return value;
    const double result = step * std::round(value / step);
    return std::clamp(result, lower, upper);
}

namespace {

// Field bindings: read the field from the working settings; write a copy of
// the settings with that one field replaced.
template <typename T>
using Field = T ConversionSettings::*;

// Works on a copy and hands it over in a single setSettings call, so the inspector never holds
// half a change. `change` runs before this returns, which is why the callers' lambdas may capture
// their locals by reference.
void writeSettings(TraceInspector& inspector, const std::function<void(CS&)>& change) {
    CS settings = inspector.settings();
    change(settings);
    inspector.setSettings(settings);
}

// `field` is captured by value in both functions because they outlive this call; the control keeps
// them for as long as it exists.
void bindBool(InspectorControl& control, Field<bool> field) {
    control.read = [field](const TraceInspector& inspector) { return QVariant(inspector.settings().*field); };
    control.write = [field](TraceInspector& inspector, const QVariant& value) {
        writeSettings(inspector, [&](CS& s) { s.*field = value.toBool(); });
    };
}

// The number is written as it comes: the control's range and step are not applied here, that is
// the work of snapped(). NaN and infinity are dropped and leave the settings untouched.
void bindDouble(InspectorControl& control, Field<double> field) {
    control.read = [field](const TraceInspector& inspector) { return QVariant(inspector.settings().*field); };
    control.write = [field](TraceInspector& inspector, const QVariant& value) {
        const double number = value.toDouble();
        if (!std::isfinite(number)) return;
        writeSettings(inspector, [&](CS& s) { s.*field = number; });
    };
}

// For whole numbers chosen from a picker: `read` gives a qint64, the type the options of offAnd
// hold. Sliders use bindIntAsDouble instead.
void bindInt(InspectorControl& control, Field<qint64> field) {
    control.read = [field](const TraceInspector& inspector) { return QVariant(inspector.settings().*field); };
    control.write = [field](TraceInspector& inspector, const QVariant& value) {
        writeSettings(inspector, [&](CS& s) { s.*field = value.toLongLong(); });
    };
}

// An Int field under a slider: read as a Double, written rounded to the
// nearest whole number, halves away from zero.
void bindIntAsDouble(InspectorControl& control, Field<qint64> field) {
    control.read = [field](const TraceInspector& inspector) {
        return QVariant(static_cast<double>(inspector.settings().*field));
    };
    control.write = [field](TraceInspector& inspector, const QVariant& value) {
        const double number = value.toDouble();
        // Must stay ahead of the cast below, since converting NaN or infinity to an integer is
        // undefined behavior. A finite 127.5 is written as 128.
        if (!std::isfinite(number)) return;
        writeSettings(inspector, [&](CS& s) { s.*field = static_cast<qint64>(std::round(number)); });
    };
}

// Enums travel as their stored values, the same form the pickers put in their options, so what
// `read` returns can be matched with an option.
template <typename E>
void bindEnum(InspectorControl& control, Field<E> field) {
    control.read = [field](const TraceInspector& inspector) {
        return QVariant(storedValue(inspector.settings().*field));
    };
    control.write = [field](TraceInspector& inspector, const QVariant& value) {
        const std::optional<E> parsed = enumFromStoredValue<E>(value.toString());
        // A text that names no case of the enum is ignored, and setSettings is not called.
        if (!parsed) return;
        writeSettings(inspector, [&](CS& s) { s.*field = *parsed; });
    };
}

// The common start of the controls here. It binds nothing: whoever calls it must set `read` and
// `write` before the control is of use.
InspectorControl described(InspectorSection section, Kind kind, const QString& id, const QString& label) {
    InspectorControl control;
    control.id = id;
    control.section = section;
    control.label = label;
    control.kind = kind;
    return control;
}

InspectorControl toggle(InspectorSection section, const QString& id, const QString& label, Field<bool> field,
                        const QString& help = {}) {
    InspectorControl control = described(section, Kind::toggle, id, label);
    control.helpText = help;
    bindBool(control, field);
    return control;
}

// Leaves the field unbound, since the binding depends on the field's type: intSlider adds it for
// whole numbers, while the sliders over a double call bindDouble themselves.
InspectorControl slider(InspectorSection section, const QString& id, const QString& label, double lower,
                        double upper, double step, Variant variant, const QString& format,
                        bool refit = false) {
    InspectorControl control = described(section, Kind::slider, id, label);
    control.lower = lower;
    control.upper = upper;
    control.step = step;
    control.variant = variant;
    control.valueFormat = format;
    control.refit = refit;
    return control;
}

// The slider works in doubles although the field is a qint64; bindIntAsDouble converts in both
// directions, so bounds and step are given as doubles too.
InspectorControl intSlider(InspectorSection section, const QString& id, const QString& label,
                           Field<qint64> field, double lower, double upper, double step, Variant variant,
                           const QString& format, bool refit = false) {
    InspectorControl control = slider(section, id, label, lower, upper, step, variant, format, refit);
    bindIntAsDouble(control, field);
    return control;
}

// Takes the kind because the same options can be shown as segments or as a menu. The caller binds
// the field, with the binder that fits the type of the option values.
InspectorControl picker(InspectorSection section, Kind kind, const QString& id, const QString& label,
                        QList<InspectorControl::Option> options) {
    InspectorControl control = described(section, kind, id, label);
    control.options = std::move(options);
    return control;
}

// Denoise and the Output section's Optimize share one three-segment content.
QList<InspectorControl::Option> offAnd(const QString& one, const QString& two) {
    // The explicit qint64 gives the options the type that bindInt reads from the settings; a bare
    // 0 would make a QVariant holding an int.
    return {{u"Off"_s, QVariant(qint64(0))}, {one, QVariant(qint64(1))}, {two, QVariant(qint64(2))}};
}

bool removesBackground(const TraceInspector& inspector) {
    return inspector.settings().removeBackground;
}

// The order of the appends is the order of the controls in the list. Tolerance and Remove enclosed
// areas depend on the first toggle and follow it.
QList<InspectorControl> imageControls() {
    const auto section = InspectorSection::image;
    QList<InspectorControl> controls;
    controls << toggle(
        section, u"removeBackground"_s, u"Remove background"_s, &CS::removeBackground,
        u"Clears the color that touches the image edges, so a logo on a flat backdrop comes out "
        u"on transparency"_s);

    InspectorControl tolerance = intSlider(section, u"backgroundTolerance"_s, u"Tolerance"_s,
                                           &CS::backgroundTolerance, 0, 96, 1, Variant::snapped, u"%.0f"_s);
    // Set before the append below, because the list takes a copy: a condition added to `tolerance`
    // afterwards would not reach it.
    tolerance.visibleWhen = removesBackground;
    controls << tolerance;

    InspectorControl enclosed = toggle(
        section, u"removeEnclosed"_s, u"Remove enclosed areas"_s, &CS::removeEnclosed,
        u"Also clears backdrop-colored gaps the fill can't reach from the edge, like the inside of an O; "
        u"switch off if the design has details in that color"_s);
    enclosed.visibleWhen = removesBackground;
    controls << enclosed;

    controls << toggle(section, u"subjectOnly"_s, u"Subject only"_s, &CS::subjectOnly,
                       u"Clear the background and trace only the main subject"_s);

    // The segments are not in the order of their values: Off is 1.0, Auto is 0.0 and 2× is 2.0.
    // Zero therefore means Auto here, whereas in Denoise below it means Off. The values are
    // doubles to match the field.
    InspectorControl upscale =
        picker(section, Kind::segmented, u"upscale"_s, u"Upscale"_s,
               {{u"Off"_s, QVariant(1.0)}, {u"Auto"_s, QVariant(0.0)}, {u"2×"_s, QVariant(2.0)}});
    bindDouble(upscale, &CS::upscale);
    controls << upscale;

    controls << toggle(
        section, u"enhance"_s, u"Enhance"_s, &CS::enhance,
        u"Cleans up and sharpens a small image before tracing; only used when the image is doubled"_s);

    InspectorControl denoise =
        picker(section, Kind::segmented, u"denoise"_s, u"Denoise"_s, offAnd(u"Light"_s, u"Strong"_s));
    bindInt(denoise, &CS::denoise);
    controls << denoise;
    return controls;
}

// Serves two purposes: it shows the controls that belong to black and white alone, while its
// negation below disables, without hiding, those that have no use there.
bool isBlackAndWhite(const TraceInspector& inspector) {
    return inspector.settings().clustering == CS::Clustering::blackAndWhite;
}
bool notBlackAndWhite(const TraceInspector& inspector) {
    return !isBlackAndWhite(inspector);
}

// Clustering comes first because it decides about most of what follows. Black & White shows Trace
// light areas, Threshold and Adaptive threshold; Watershed shows its detail slider; Color shows
// none of these. Color precision and Layer step stay in view throughout and are only disabled in
// black and white. Layering and Speckle have no condition.
QList<InspectorControl> regionsControls() {
    const auto section = InspectorSection::regions;
    QList<InspectorControl> controls;
    InspectorControl clustering = picker(section, Kind::menu, u"clustering"_s, u"Clustering"_s,
                                         {{u"Color"_s, storedValue(CS::Clustering::colorCluster)},
                                          {u"Black & White"_s, storedValue(CS::Clustering::blackAndWhite)},
                                          {u"Watershed"_s, storedValue(CS::Clustering::watershed)}});
    bindEnum(clustering, &CS::clustering);
    controls << clustering;

    InspectorControl invert =
        toggle(section, u"invert"_s, u"Trace light areas"_s, &CS::invert,
               u"Traces the light parts of the image as the shape instead of the dark parts"_s);
    invert.visibleWhen = isBlackAndWhite;
    controls << invert;

    InspectorControl threshold = intSlider(section, u"binaryThreshold"_s, u"Threshold"_s,
                                           &CS::binaryThreshold, 0, 255, 1, Variant::snapped, u"%.0f"_s);
    threshold.helpText = u"The brightness that separates the shape from the background; 128 is middle grey"_s;
    threshold.visibleWhen = isBlackAndWhite;
    // Works together with the visibility condition above: in black and white with the adaptive
    // threshold on, the slider is still shown but cannot be moved.
    threshold.enabledWhen = [](const TraceInspector& inspector) {
        return !inspector.settings().binaryAdaptive;
    };
    controls << threshold;

    InspectorControl adaptive =
        toggle(section, u"binaryAdaptive"_s, u"Adaptive threshold"_s, &CS::binaryAdaptive,
               u"Judges each pixel against its surroundings instead of one cut-off for the whole image, for "
               u"uneven lighting or a backdrop that fades across the picture"_s);
    adaptive.visibleWhen = isBlackAndWhite;
    controls << adaptive;

    // The bounds come from the settings type, so the slider follows when that range is changed.
    // The help text below names figures of its own and has to be kept in step by hand.
    InspectorControl detail =
        intSlider(section, u"watershedDetail"_s, u"Watershed detail"_s, &CS::watershedDetail,
                  static_cast<double>(CS::watershedDetailRange.lowerBound),
                  static_cast<double>(CS::watershedDetailRange.upperBound), 1, Variant::snapped, u"%.0f"_s);
    detail.helpText =
        u"How finely the picture is cut into regions; every 25 or so doubles the count. Past 255 the tracer "
        u"keeps "
        u"every region it found, so the top of the slider is as fine as the picture goes"_s;
    detail.visibleWhen = [](const TraceInspector& inspector) {
        return inspector.settings().clustering == CS::Clustering::watershed;
    };
    controls << detail;

    // The label differs from the id: users read "Layering", while the id keeps the name of the
    // field, hierarchicalMode. The same goes for "Layer step" and gradientStep below.
    InspectorControl layering = picker(section, Kind::segmented, u"hierarchicalMode"_s, u"Layering"_s,
                                       {{u"Stacked"_s, storedValue(CS::HierarchicalMode::stacked)},
                                        {u"Cutout"_s, storedValue(CS::HierarchicalMode::cutout)}});
    bindEnum(layering, &CS::hierarchicalMode);
    controls << layering;

    InspectorControl precision = intSlider(section, u"colorPrecision"_s, u"Color precision"_s,
                                           &CS::colorPrecision, 1, 8, 1, Variant::stepped, u"%.0f bits"_s);
    precision.enabledWhen = notBlackAndWhite;
    controls << precision;

    InspectorControl layerStep = intSlider(section, u"gradientStep"_s, u"Layer step"_s, &CS::gradientStep, 1,
                                           96, 1, Variant::snapped, u"%.0f"_s);
    layerStep.enabledWhen = notBlackAndWhite;
    controls << layerStep;

    controls << intSlider(section, u"filterSpeckle"_s, u"Speckle"_s, &CS::filterSpeckle, 0, 16, 1,
                          Variant::stepped, u"%.0f px"_s);
    return controls;
}

// These controls are disabled rather than hidden when they do not apply, so the section keeps its
// rows whatever the clustering. Clean bands carries no condition.
QList<InspectorControl> colorControls() {
    const auto section = InspectorSection::color;
    QList<InspectorControl> controls;
    InspectorControl fit = toggle(section, u"fitGradients"_s, u"Fit gradients"_s, &CS::fitGradients);
    fit.enabledWhen = notBlackAndWhite;
    controls << fit;

    InspectorControl stops = intSlider(section, u"gradientStops"_s, u"Stops"_s, &CS::gradientStops, 2, 16, 1,
                                       Variant::stepped, u"%.0f"_s);
    // Both conditions are needed: fitGradients can still be true in the settings after a switch to
    // black and white, where its own toggle is disabled.
    stops.enabledWhen = [](const TraceInspector& inspector) {
        return notBlackAndWhite(inspector) && inspector.settings().fitGradients;
    };
    controls << stops;

    InspectorControl maxColors = intSlider(section, u"maxColors"_s, u"Max colors"_s, &CS::maxColors, 0, 64, 1,
                                           Variant::snapped, u"%.0f"_s);
    maxColors.lowWord = u"Off"_s;
    // Zero reads "Off" and 1 is the first value shown as a number.
    maxColors.lowBelow = 1;
    maxColors.enabledWhen = notBlackAndWhite;
    controls << maxColors;

    controls << toggle(section, u"cleanBands"_s, u"Clean bands"_s, &CS::cleanBands);
    return controls;
}

// Two controls come first, then the disclosure and the four controls it opens. The sliders of this
// section all pass true for `refit`.
QList<InspectorControl> curvesControls() {
    const auto section = InspectorSection::curves;
    QList<InspectorControl> controls;
    InspectorControl simplify = slider(section, u"simplifyTolerance"_s, u"Simplify"_s, 0, 3, 0.1,
                                       Variant::snapped, u"%.1f px"_s, true);
    simplify.lowWord = u"Off"_s;
    // Half a step, so the test does not hang on an exact zero: 0.04 reads "Off" instead of "0.0
    // px", and the first real step reads "0.1 px".
    simplify.lowBelow = 0.05;
    bindDouble(simplify, &CS::simplifyTolerance);
    controls << simplify;

    controls << toggle(section, u"shapePrimitives"_s, u"Circles and rectangles"_s, &CS::shapePrimitives,
                       u"Write a region as a <circle>, <ellipse> or <rect> when one fits it"_s);

    InspectorControl advanced =
        described(section, Kind::disclosure, TraceInspector::advancedCurvesKey, u"Advanced curve fitting"_s);
    // Whether the group is open is kept by the inspector, not in ConversionSettings, so `read` and
    // `write` go to it directly and writeSettings is not involved.
    advanced.writesSettings = false;
    advanced.read = [](const TraceInspector& inspector) { return QVariant(inspector.showAdvancedCurves()); };
    advanced.write = [](TraceInspector& inspector, const QVariant& value) {
        inspector.setShowAdvancedCurves(value.toBool());
    };
    controls << advanced;

    const auto expanded = [](const TraceInspector& inspector) { return inspector.showAdvancedCurves(); };
    InspectorControl mode = picker(section, Kind::menu, u"curveFittingMode"_s, u"Curves"_s,
                                   {{u"Spline"_s, storedValue(CS::CurveFittingMode::spline)},
                                    {u"Polygon"_s, storedValue(CS::CurveFittingMode::polygon)},
                                    {u"Pixel"_s, storedValue(CS::CurveFittingMode::pixel)}});
    bindEnum(mode, &CS::curveFittingMode);

    InspectorControl corner = intSlider(section, u"cornerThreshold"_s, u"Corner"_s, &CS::cornerThreshold, 0,
                                        180, 5, Variant::snapped, u"%.0f°"_s, true);
    // The slider has a fractional step, so it is built with slider() and bound as a double, unlike
    // Corner and Splice on either side, whose fields are whole numbers.
    InspectorControl segment =
        slider(section, u"segmentLength"_s, u"Segment"_s, 3.5, 10, 0.5, Variant::stepped, u"%.1f"_s, true);
    bindDouble(segment, &CS::segmentLength);
    InspectorControl splice = intSlider(section, u"spliceThreshold"_s, u"Splice"_s, &CS::spliceThreshold, 0,
                                        90, 5, Variant::stepped, u"%.0f°"_s, true);
    // Ties the four controls to the disclosure through its id and shows them only while it is
    // open. The pointers let the loop change the locals themselves, and each is copied into the
    // list only after both fields are set.
    for (InspectorControl* grouped : {&mode, &corner, &segment, &splice}) {
        grouped->group = advanced.id;
        grouped->visibleWhen = expanded;
        controls << *grouped;
    }
    return controls;
}

QList<InspectorControl> outputControls() {
    const auto section = InspectorSection::output;
    QList<InspectorControl> controls;
    InspectorControl style = picker(section, Kind::segmented, u"outputStyle"_s, u"Style"_s,
                                    {{u"Filled"_s, storedValue(CS::OutputStyle::filled)},
                                     {u"Outlines only"_s, storedValue(CS::OutputStyle::strokeEdges)}});
    bindEnum(style, &CS::outputStyle);
    controls << style;
    controls << toggle(section, u"groupByFill"_s, u"Group by color"_s, &CS::groupByFill,
                       u"One compound path per color, in a <g> per fill"_s);
    // The one control of this section that passes true for `refit`; the range runs from 0 to 5 in
    // whole steps.
    controls << intSlider(section, u"pathPrecision"_s, u"Path precision"_s, &CS::pathPrecision, 0, 5, 1,
                          Variant::stepped, u"%.0f"_s, true);
    // A number from 0 to 2 in ConversionSettings. Not to be confused with "optimizationLevel" in
    // the next builder, which is a text kept by the inspector.
    InspectorControl optimize =
        picker(section, Kind::segmented, u"optimizeLevel"_s, u"Optimize"_s, offAnd(u"Basic"_s, u"Full"_s));
    bindInt(optimize, &CS::optimizeLevel);
    controls << optimize;
    return controls;
}

// Both controls here bypass ConversionSettings: they read and write properties of the inspector
// and say so with `writesSettings` set to false.
QList<InspectorControl> optimizationControls() {
    const auto section = InspectorSection::svgOptimization;
    QList<InspectorControl> controls;
    // The option values are plain texts passed unchanged to setOptimizationLevel, so they must
    // match what optimizationLevel() returns, letter for letter.
    InspectorControl level = picker(section, Kind::menu, u"optimizationLevel"_s, u"Optimization"_s,
                                    {{u"Off"_s, u"off"_s},
                                     {u"Conservative"_s, u"conservative"_s},
                                     {u"Balanced"_s, u"balanced"_s},
                                     {u"Aggressive"_s, u"aggressive"_s}});
    level.writesSettings = false;
    level.read = [](const TraceInspector& inspector) { return QVariant(inspector.optimizationLevel()); };
    level.write = [](TraceInspector& inspector, const QVariant& value) {
        inspector.setOptimizationLevel(value.toString());
    };
    controls << level;

    // Built with described() and not toggle(), because toggle() would bind it to a bool field of
    // ConversionSettings. Its id is the key from SVGOptimizationSettings.
    InspectorControl responsive =
        described(section, Kind::toggle, SVGOptimizationSettings::DefaultsKey::responsive, u"Responsive"_s);
    responsive.writesSettings = false;
    responsive.helpText = u"Remove the fixed width and height so the SVG scales to its container"_s;
    responsive.read = [](const TraceInspector& inspector) { return QVariant(inspector.responsiveOutput()); };
    responsive.write = [](TraceInspector& inspector, const QVariant& value) {
        inspector.setResponsiveOutput(value.toBool());
    };
    controls << responsive;
    return controls;
}

}  // namespace

// The list is built on the first call, which C++ makes safe against concurrent first calls, and
// the same one is returned from then on, so references to its controls stay valid while the
// program runs. Sections follow one another in the order of the appends.
const QList<InspectorControl>& inspectorControls() {
    static const QList<InspectorControl> controls = [] {
        QList<InspectorControl> all;
        all << imageControls() << regionsControls() << colorControls() << curvesControls() << outputControls()
            << optimizationControls();
        return all;
    }();
    return controls;
}
