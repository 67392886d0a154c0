#pragma once

#include <QColor>
#include <QIcon>

// The inspector's small symbols: the icon theme's where it has one, else
// drawn here in the given colour.
namespace InspectorIcons {

QIcon bolt(const QColor& color);
QIcon checkmarkCircle(const QColor& color);
QIcon stopCircle(const QColor& color);
QIcon warningTriangle(const QColor& color);
QIcon arrowRight(const QColor& color);

}  // namespace InspectorIcons
