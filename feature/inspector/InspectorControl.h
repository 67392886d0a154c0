#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

class TraceInspector;

// The option sections of the inspector's Trace tab, in display order.
enum class InspectorSection { preset, image, regions, color, curves, output, svgOptimization };

// One control of an option section, described as data: the view builds a
// widget from it and goes through the model for every read and write.
struct InspectorControl {
    enum class Kind { toggle, slider, segmented, menu, disclosure };
    // A stepped slider moves in whole steps; a snapped one moves freely and
    // its writes are rounded to the step and clamped to the range.
    enum class Variant { stepped, snapped };

    struct Option {
        QString label;
        QVariant value;  // compared with the bound value to find the selection
    };

    // The settings field it binds (its JSON key), or the settings key or
    // model value for the controls that write no tracing option.
    QString id;
    InspectorSection section = InspectorSection::image;
    QString label;
    Kind kind = Kind::toggle;
    // Whether it writes `ConversionSettings` (else a stored key).
    bool writesSettings = true;

    // Slider rows.
    double lower = 0;
    double upper = 0;
    double step = 0;
    Variant variant = Variant::stepped;
    bool refit = false;   // a fast full trace lets its drag report committed
    QString valueFormat;  // printf-style, applied to the bound value
    QString lowWord;      // shown instead while the value is below `lowBelow`
    double lowBelow = 0;

    // Segmented pickers and menus.
    QList<Option> options;

    QString helpText;
    // The disclosure control whose expanded state shows this one (empty: none).
    QString group;

    // Null means always.
    std::function<bool(const TraceInspector&)> visibleWhen;
    std::function<bool(const TraceInspector&)> enabledWhen;

    // The binding: bools as bool, numbers as double (sliders) or qint64,
    // option enumerations as their stored values.
    std::function<QVariant(const TraceInspector&)> read;
    std::function<void(TraceInspector&, const QVariant&)> write;

    // The slider row's text for a value: the low word or the format.
    QString valueText(double value) const;
    // Step-rounds (halves away from zero) and clamps a snapped write.
    double snapped(double value) const;
};

// Every control of the Trace tab's option sections, top to bottom.
const QList<InspectorControl>& inspectorControls();
