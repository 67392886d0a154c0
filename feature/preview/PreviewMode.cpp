/*
 * Maps the preview modes to the texts that name them and back; both the list in all() and the
 * switch in rawValue have to know a mode for fromRawValue to find it.
 */
#include "preview/PreviewMode.h"

namespace PreviewModes {

const QList<PreviewMode>& all() {
    static const QList<PreviewMode> modes{PreviewMode::comparison, PreviewMode::sideBySide,
                                          PreviewMode::original, PreviewMode::svg};
    return modes;
}

QString rawValue(PreviewMode mode) {
    switch (mode) {
        case PreviewMode::comparison:
            return QStringLiteral("comparison");
        case PreviewMode::sideBySide:
            return QStringLiteral("sideBySide");
        case PreviewMode::original:
            return QStringLiteral("original");
        case PreviewMode::svg:
            return QStringLiteral("svg");
    }
    // Reached only by a value outside the enumerators; the switch has no default label, so
    // compilers can warn about a missing case.
    return QStringLiteral("comparison");
}

std::optional<PreviewMode> fromRawValue(const QString& text) {
    for (const PreviewMode mode : all())
        if (rawValue(mode) == text) return mode;
    return std::nullopt;
}

bool isTwoSided(PreviewMode mode) {
    return mode == PreviewMode::comparison || mode == PreviewMode::sideBySide;
}

}  // namespace PreviewModes
