#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "preview/VisualSVGPreviewModel.h"

class QWidget;

// The preview's export panel until the application's shared export panels
// serve it: a save dialog for one SVG with a profile picker that starts at
// the given profile (else the last one chosen) and renames the suggested
// file by the picked profile's suffix. Window-modal; `done` gets the chosen
// file and profile, or none when cancelled.
namespace PreviewExportPanel {

void choose(QWidget* window, const QString& suggestedName, const std::optional<QString>& folder,
            std::optional<ExportProfile> profile,
            std::function<void(std::optional<PreviewExportChoice>)> done);

}  // namespace PreviewExportPanel
