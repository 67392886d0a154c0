#pragma once

#include <functional>

class ExportCoordinator;
class MainView;
class SecurityScopedBookmarkManager;

// Adds to a main window what acts on its results: the toolbar, the footer,
// the per-result and batch actions of its list, the suitability and
// save-folder sheets, the export progress sheet with its "Export Failed"
// alert, and (when none is installed yet) the export panels.
namespace MainWindowActions {

struct Services {
    // nullptr: the shared ones.
    ExportCoordinator* coordinator = nullptr;
    SecurityScopedBookmarkManager* bookmarks = nullptr;
    // Default: AppSandbox::isSandboxed.
    std::function<bool()> isSandboxed;
};

void install(MainView& view, Services services = {});

}  // namespace MainWindowActions
