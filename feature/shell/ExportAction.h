#pragma once

#include <functional>
#include <optional>

#include "trace/records/ExportProfile.h"

// What "export" means in a window: the main window exports its finished
// results, a preview window the one result it shows. With no profile the
// export panel starts from the variant last used; with one, that variant is
// preselected. Called on the GUI thread.
struct ExportAction {
    std::function<void(const std::optional<ExportProfile>& profile)> perform;
};
