#pragma once

#include <QPixmap>
#include <QString>

// The images behind "PixmothIcon" and "TagmothIcon": our own drawings of
// each application's mark (a moth on a rounded tile in its colour).
//
// Threading: GUI thread.
namespace PromoIcons {

// The named icon at `size` logical pixels; a neutral tile for unknown names.
QPixmap icon(const QString& name, int size, qreal devicePixelRatio);

}  // namespace PromoIcons
