#pragma once

#include <QList>
#include <QString>
#include <optional>

// How a preview shows its task: the comparison with a divider, both images
// side by side, or one image alone.
enum class PreviewMode { comparison, sideBySide, original, svg };

namespace PreviewModes {

// In the order the mode picker shows them.
const QList<PreviewMode>& all();
QString rawValue(PreviewMode mode);
// Exact, case-sensitive match of a raw value.
std::optional<PreviewMode> fromRawValue(const QString& text);
// The modes that show both images.
bool isTwoSided(PreviewMode mode);

}  // namespace PreviewModes
