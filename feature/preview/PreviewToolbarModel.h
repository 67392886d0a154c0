#pragma once

#include <QKeySequence>
#include <QString>

#include "preview/PreviewMode.h"

// What the preview toolbar shows for the view's state: which controls are
// there, enabled or prominent, and their texts. Shortcut texts come from the
// key sequences, so they read as this platform writes them.
struct PreviewToolbarModel {
    static constexpr double zoomInFactor = 1.25;
    static constexpr double zoomOutFactor = 0.8;

    struct Input {
        int zoomPercent = 100;
        PreviewMode mode = PreviewMode::comparison;
        bool hasOriginal = false;
        bool isFlipped = false;
        bool hasChanges = false;
        bool isSaving = false;
        bool isExporting = false;
        bool showInspector = false;
    };

    static QKeySequence saveShortcut();
    static QKeySequence exportShortcut();
    static QKeySequence inspectorShortcut();

    // "156%".
    static QString zoomText(int percent);
    // "Zoom 156 percent".
    static QString zoomAccessibleName(int percent);
    static QString modeTitle(PreviewMode mode);

    static bool pickerEnabled(const Input& input) { return input.hasOriginal; }
    static bool segmentEnabled(const Input& input, PreviewMode mode);
    // Left out (not disabled) in the one-sided modes and without the original.
    static bool showsSwap(const Input& input);
    static bool exportEnabled(const Input& input) { return !input.isExporting; }
    static QString exportHelp(const Input& input);
    static bool saveEnabled(const Input& input) { return input.hasChanges && !input.isSaving; }
    static bool saveProminent(const Input& input) { return saveEnabled(input); }
    static QString saveHelp(const Input& input);
    static QString inspectorHelp();
};
