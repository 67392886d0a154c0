#pragma once

#include <QByteArray>
#include <QFuture>
#include <QMap>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "preview/PreviewState.h"
#include "settings/ConversionSettings.h"

class TraceSession;

// What a preview view is made from: one task's result as the window root
// derives it, and the actions it hands back.
struct PreviewInputs {
    // Window title, SVG pane name, default export and temporary file name.
    QString fileName;
    // The original image file's bytes; absent when it could not be read.
    std::optional<QByteArray> originalImageData;
    std::optional<qint64> originalFileSize;
    std::optional<qint64> svgFileSize;
    std::optional<QString> presetUsed;
    std::optional<ConversionSettings> settingsUsed;
    std::optional<qint64> pathCount;
    std::optional<qint64> colorCount;
    std::optional<double> traceTime;
    std::optional<QUrl> originalURL;
    std::optional<QMap<QString, ConversionSettings>> availablePresets;
    QByteArray openingSVGData;

    // The view state to restore once the pictures are decoded.
    std::optional<PreviewState> initialState;
    // Receives every state report (mode, zoom, pan, flip).
    std::function<void(const PreviewState&)> onStateChanged;

    // Escape; without it Escape closes the window.
    std::function<void()> onClose;
    // A saved re-trace: the SVG (ready, or its trace still running), preset
    // name, settings. The future tells whether the queue took it, and fails
    // as the SVG's wait failed.
    std::function<QFuture<bool>(QFuture<QByteArray>, const QString&,
                                const std::optional<ConversionSettings>&)>
        onSave;
    // Takes over the window's session when the window closes while a save
    // still waits for its trace; without it the wait ends with the window.
    std::function<void(TraceSession*)> keepTracing;
    // Why the queue did not take a save when its file could not be written
    // (none when the image is being converted again).
    std::function<std::optional<QString>()> saveFailure;
};
