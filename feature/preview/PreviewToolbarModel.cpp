/*
 * Answers what the toolbar shows purely from the arguments: nothing is stored, so the caller asks
 * again after its input changes. The help texts take their shortcuts from the same functions that
 * supply the key sequences, so text and key cannot drift apart.
 */
#include "preview/PreviewToolbarModel.h"

using namespace Qt::StringLiterals;

namespace {

QString shortcutText(const QKeySequence& sequence) {
    return sequence.toString(QKeySequence::NativeText);
}

}  // namespace

QKeySequence PreviewToolbarModel::saveShortcut() {
    // Qt maps CTRL to the Command key on macOS.
    return QKeySequence(Qt::CTRL | Qt::Key_S);
}

QKeySequence PreviewToolbarModel::exportShortcut() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E);
}

QKeySequence PreviewToolbarModel::inspectorShortcut() {
    return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I);
}

QString PreviewToolbarModel::zoomText(int percent) {
    return QString::number(percent) + u'%';
}

QString PreviewToolbarModel::zoomAccessibleName(int percent) {
    return u"Zoom %1 percent"_s.arg(QString::number(percent));
}

QString PreviewToolbarModel::modeTitle(PreviewMode mode) {
    switch (mode) {
        case PreviewMode::comparison:
            return u"Compare"_s;
        case PreviewMode::sideBySide:
            return u"Side by Side"_s;
        case PreviewMode::original:
            return u"Original"_s;
        case PreviewMode::svg:
            return u"SVG"_s;
    }
    // Reached only for a value outside the enum; the switch has no default.
    return {};
}

// Without an original only the SVG segment can be chosen.
bool PreviewToolbarModel::segmentEnabled(const Input& input, PreviewMode mode) {
    return input.hasOriginal || mode == PreviewMode::svg;
}

bool PreviewToolbarModel::showsSwap(const Input& input) {
    return PreviewModes::isTwoSided(input.mode) && input.hasOriginal;
}

QString PreviewToolbarModel::exportHelp(const Input& input) {
    if (input.isExporting) return u"Exporting…"_s;
    return u"Export as an outline, cut file or layered SVG (%1)"_s.arg(shortcutText(exportShortcut()));
}

// A running save comes before the changes, as in saveEnabled: the shortcut is shown exactly when
// saving is enabled.
QString PreviewToolbarModel::saveHelp(const Input& input) {
    if (input.isSaving) return u"Waiting for the full-resolution trace"_s;
    if (input.hasChanges) return u"Save the re-traced SVG (%1)"_s.arg(shortcutText(saveShortcut()));
    return u"No changes to save"_s;
}

QString PreviewToolbarModel::inspectorHelp() {
    return u"Show or hide the inspector (%1)"_s.arg(shortcutText(inspectorShortcut()));
}
