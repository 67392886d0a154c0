/*
 * Builds a TraceInspector over its own settings store and logs the signals it sends, so a test can
 * assert on what was asked for without a real preview. The constructor wires the signals; a test
 * then usually calls seeded() to put the first report behind it before it acts. The free helpers
 * give expected preset values and compare two settings through their JSON.
 */
#pragma once

#include <QJsonObject>
#include <QStringList>
#include <memory>
#include <vector>

#include "core/IsolatedSettings.h"
#include "inspector/TraceInspector.h"

// One inspector over an isolated store, recording what it sends the preview.
struct InspectorFixture {
    struct Report {
        QString preset;
        ConversionSettings settings;
        TraceChange change;
    };

    // Declared before the inspector, so it is destroyed after the inspector built on it.
    IsolatedSettings isolated;
    std::unique_ptr<TraceInspector> inspector;
    std::vector<Report> reports;
    int retraces = 0;
    int stops = 0;

    InspectorFixture() { make(); }

    SettingsStore& store() { return isolated.store(); }

    // A fresh inspector, as the preview makes one each time the column shows.
    TraceInspector& make() {
        // Replaces any earlier inspector, so references from a previous call end here, while the
        // reports and counters carry over.
        inspector = std::make_unique<TraceInspector>(store());
        inspector->setAvailablePresets(ConversionSettings::presetsByName());
        QObject::connect(
            inspector.get(), &TraceInspector::onSettingsChanged,
            [this](const QString& preset, const ConversionSettings& settings, TraceChange change) {
                reports.push_back({preset, settings, change});
            });
        QObject::connect(inspector.get(), &TraceInspector::onRetrace, [this] { ++retraces; });
        QObject::connect(inspector.get(), &TraceInspector::onStop, [this] { ++stops; });
        return *inspector;
    }

    TraceInspector& seeded() {
        inspector->seed();
        // Only the reports are cleared; the retrace and stop counts keep their values.
        reports.clear();
        return *inspector;
    }

    std::vector<TraceChange> changes() const {
        std::vector<TraceChange> result;
        for (const Report& report : reports) result.push_back(report.change);
        return result;
    }
};

// A built-in preset's settings.
inline ConversionSettings builtIn(const QString& name) {
    return ConversionSettings::presetsByName().find(name).value();
}

// The JSON keys whose values differ between two settings.
inline QStringList changedFields(const ConversionSettings& before, const ConversionSettings& after) {
    const QJsonObject a = *before.toJson();
    const QJsonObject b = *after.toJson();
    QStringList keys;
    // Walks the keys of the first object, so a key found only in the second is not listed.
    for (auto it = a.begin(); it != a.end(); ++it) {
        if (b.value(it.key()) != it.value()) keys << it.key();
    }
    return keys;
}
