#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "preview/CompareDividerModel.h"
#include "preview/PreviewMode.h"

class PreviewTransform;

// A snapshot of a preview's presentation: mode, zoom and pan, divider and
// flip. Its JSON form has every key optional; angledTopHandlePosition and
// angledBottomHandlePosition stand in for a missing handle x.
struct PreviewState {
    QString previewMode = QStringLiteral("comparison");
    double zoomLevel = 1;
    double offsetWidth = 0;
    double offsetHeight = 0;
    double dividerPosition = 0.5;
    bool isFitMode = true;
    QString comparisonLayoutMode = QStringLiteral("movable");
    double angledTopHandleX = 0.5;
    double angledTopHandleY = 0;
    double angledBottomHandleX = 0.5;
    double angledBottomHandleY = 1;
    bool isFlipped = false;

    friend bool operator==(const PreviewState&, const PreviewState&) = default;

    QJsonObject toJson() const;
    QByteArray toJsonBytes() const;
    // Absent and null keys keep their defaults, unknown keys are ignored; a
    // read key of the wrong type, or a document that is no object, fails the
    // whole decode (the error says which key).
    static std::optional<PreviewState> fromJson(const QJsonObject& object, QString* error = nullptr);
    static std::optional<PreviewState> fromJsonBytes(const QByteArray& bytes, QString* error = nullptr);

    // The mode to show: comparison for a text that names no mode.
    PreviewMode mode() const;
    // Angled only for exactly "angled".
    ComparisonDividerMode dividerMode() const;

    // Applies zoom, pan and the divider (then normalizes it); the caller
    // applies the mode and the flip.
    void applyTo(PreviewTransform& transform, CompareDividerModel& divider) const;
    static PreviewState snapshot(PreviewMode mode, const PreviewTransform& transform,
                                 const CompareDividerModel& divider, bool isFlipped);
};
