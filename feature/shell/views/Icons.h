#pragma once

#include <QIcon>

// The symbols the windows use: the icon theme's own icon when it has one,
// else a small one drawn here.
namespace Icons {

enum class Symbol {
    warning,          // dialog-warning
    folder,           // folder
    checkmarkCircle,  // emblem-ok-symbolic
    downloadToApps,   // system-software-install
    appDashed,        // application-x-executable
    step1,
    step2,
    step3,
};

QIcon icon(Symbol symbol, const QColor& tint = {});
// The drawn icon, without asking the theme.
QIcon drawn(Symbol symbol, const QColor& tint = {});
// The application's own icon (our artwork), null when not found.
QIcon applicationIcon();

}  // namespace Icons
