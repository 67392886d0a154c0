#include "inspector/InspectorControl.h"

#include <cmath>

#include "inspector/TraceInspector.h"

using namespace Qt::StringLiterals;

using CS = ConversionSettings;
using Kind = InspectorControl::Kind;
using Variant = InspectorControl::Variant;

QString InspectorControl::valueText(double value) const {
    if (!lowWord.isEmpty() && value < lowBelow) return lowWord;
    return QString::asprintf(valueFormat.toUtf8().constData(), value);
}

double InspectorControl::snapped(double value) const {
    if (!(step > 0)) return value;
    const double result = step * std::round(value / step);
    return std::clamp(result, lower, upper);
}

namespace {

// Field bindings: read the field from the working settings; write a copy of
// the settings with that one field replaced.
template <typename T>
using Field = T ConversionSettings::*;

void writeSettings(TraceInspector& inspector, const std::function<void(CS&)>& change) {
    CS settings = inspector.settings();
    change(settings);
    inspector.setSettings(settings);
}

void bindBool(InspectorControl& control, Field<bool> field) {
    control.read = [field](const TraceInspector& inspector) { return QVariant(inspector.settings().*field); };
    control.write = [field](TraceInspector& inspector, const QVariant& value) {
        writeSettings(inspector, [&](CS& s) { s.*field = value.toBool(); });
    };
}

void bindDouble(InspectorControl& control, Field<double> field) {
    control.read = [field](const TraceInspector& inspector) { return QVariant(inspector.settings().*field); };
    control.write = [field](TraceInspector& inspector, const QVariant& value) {
        const double number = value.toDouble();
        if (!std::isfinite(number)) return;
        writeSettings(inspector, [&](CS& s) { s.*field = number; });
    };
}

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
        if (!std::isfinite(number)) return;
        writeSettings(inspector, [&](CS& s) { s.*field = static_cast<qint64>(std::round(number)); });
    };
}

template <typename E>
void bindEnum(InspectorControl& control, Field<E> field) {
    control.read = [field](const TraceInspector& inspector) {
        return QVariant(storedValue(inspector.settings().*field));
    };
    control.write = [field](TraceInspector& inspector, const QVariant& value) {
        const std::optional<E> parsed = enumFromStoredValue<E>(value.toString());
        if (!parsed) return;
        writeSettings(inspector, [&](CS& s) { s.*field = *parsed; });
    };
}

InspectorControl toggle(InspectorSection section, const QString& id, const QString& label, Field<bool> field,
                        const QString& help = {}) {
    InspectorControl control;
    control.id = id;
    control.section = section;
    control.label = label;
    control.kind = Kind::toggle;
    control.helpText = help;
    bindBool(control, field);
    return control;
}

InspectorControl slider(InspectorSection section, const QString& id, const QString& label, double lower,
                        double upper, double step, Variant variant, const QString& format,
                        bool refit = false) {
    InspectorControl control;
    control.id = id;
    control.section = section;
    control.label = label;
    control.kind = Kind::slider;
    control.lower = lower;
    control.upper = upper;
    control.step = step;
    control.variant = variant;
    control.valueFormat = format;
    control.refit = refit;
    return control;
}

InspectorControl intSlider(InspectorSection section, const QString& id, const QString& label,
                           Field<qint64> field, double lower, double upper, double step, Variant variant,
                           const QString& format, bool refit = false) {
    InspectorControl control = slider(section, id, label, lower, upper, step, variant, format, refit);
    bindIntAsDouble(control, field);
    return control;
}

InspectorControl picker(InspectorSection section, Kind kind, const QString& id, const QString& label,
                        QList<InspectorControl::Option> options) {
    InspectorControl control;
    control.id = id;
    control.section = section;
    control.label = label;
    control.kind = kind;
    control.options = std::move(options);
    return control;
}

// Denoise and the Output section's Optimize share one three-segment content.
QList<InspectorControl::Option> offAnd(const QString& one, const QString& two) {
    return {{u"Off"_s, QVariant(qint64(0))}, {one, QVariant(qint64(1))}, {two, QVariant(qint64(2))}};
}

bool removesBackground(const TraceInspector& inspector) {
    return inspector.settings().removeBackground;
}

QList<InspectorControl> imageControls() {
    const auto section = InspectorSection::image;
    QList<InspectorControl> controls;
    controls << toggle(
        section, u"removeBackground"_s, u"Remove background"_s, &CS::removeBackground,
        u"Clears the color that touches the image edges, so a logo on a flat backdrop comes out "
        u"on transparency"_s);

    InspectorControl tolerance = intSlider(section, u"backgroundTolerance"_s, u"Tolerance"_s,
                                           &CS::backgroundTolerance, 0, 96, 1, Variant::snapped, u"%.0f"_s);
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

}  // namespace

const QList<InspectorControl>& inspectorControls() {
    static const QList<InspectorControl> controls = [] {
        QList<InspectorControl> all;
        all << imageControls();
        return all;
    }();
    return controls;
}
