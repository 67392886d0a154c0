#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

#include "batch/ProcessedImage.h"

// Copies of results' SVG for previews and for opening in another
// application. They live in "QuickLook" inside the private temporary root,
// named "<UUID>-<display name>" with blanks (and slashes) made underscores,
// and nothing deletes them.
//
// Threading: any thread; every call works on its own file.
namespace TemporarySVG {

// <private root>/QuickLook.
QString copiesFolderPath();

// The display name made one safe path component: " " and "/" become "_".
QString fileNameComponent(const QString& displayName);

}  // namespace TemporarySVG

// A file holding a result's SVG: its saved file when that still exists,
// otherwise the result's own copy in `folder`, written when missing or when
// its bytes differ from `vectorData`. None when the copy cannot be made.
std::optional<QUrl> temporarySVGURL(const QUuid& id, const QUrl& originalURL, const QByteArray& vectorData,
                                    const std::optional<QUrl>& savedPath,
                                    const QString& folder = TemporarySVG::copiesFolderPath());

// The same for a finished result.
std::optional<QUrl> temporarySVGURL(const ProcessedImage& result,
                                    const QString& folder = TemporarySVG::copiesFolderPath());

// A new file in `folder` with `data`, named with a new UUID and `name`; each
// call makes another file. None when it cannot be written.
std::optional<QUrl> writeTemporarySVG(const QByteArray& data, const QString& name,
                                      const QString& folder = TemporarySVG::copiesFolderPath());
