#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class FileQueue;

// The Open dialog's logic: what it offers and what happens with the choice.
// The dialog itself is ImageImportDialog (views).
//
// Threading: GUI thread.
namespace ImageImportPanel {

inline const QString message = QStringLiteral("Select images, folders, or zip files to convert/optimize");

// The extensions offered: the expander's image extensions and zip.
QStringList allowedExtensions();
// One filter matching those extensions in any letter case.
QStringList nameFilters();

// An accepted choice is expanded (folders, archives) and handed to `queue`,
// also when nothing is left; a cancelled one does nothing.
void handleSelection(bool accepted, const QList<QUrl>& urls, FileQueue& queue);
void handleSelection(bool accepted, const QList<QUrl>& urls);

}  // namespace ImageImportPanel
