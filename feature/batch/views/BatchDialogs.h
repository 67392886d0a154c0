#pragma once

#include <functional>

class QWidget;

// Installs the real save dialog, alert and folder chooser for the batch
// services (SavePanelHelper, SecurityScopedBookmarkManager::shared). The app
// calls it at start-up with a way to find its main window (a later call
// replaces that way).
namespace BatchDialogs {

void install(std::function<QWidget*()> mainWindow);

}  // namespace BatchDialogs
