#include "batch/views/BatchDialogs.h"

#include "batch/SavePanelHelper.h"
#include "batch/SecurityScopedBookmarkManager.h"
#include "batch/views/MessageBoxAlert.h"
#include "batch/views/SavePanel.h"
#include "batch/views/SelectFolderPanel.h"

namespace BatchDialogs {

void install(std::function<QWidget*()> mainWindow) {
    // Kept for the life of the process, like the services they serve; a
    // later install only changes the way to the main window.
    static std::function<QWidget*()> window;
    window = std::move(mainWindow);
    const auto current = [] { return window ? window() : nullptr; };
    static auto* panel = new SavePanel(current);
    static auto* alert = new MessageBoxAlert(current);
    static auto* folderPanel = new SelectFolderPanel;
    SavePanelHelper::setPresenters(panel, alert);
    SecurityScopedBookmarkManager::shared().setFolderPanel(folderPanel);
}

}  // namespace BatchDialogs
