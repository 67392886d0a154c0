#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

// Turns what the user hands over (files, folders, ZIP archives) into the
// flat list of image files the batch takes. Folders are walked with their
// subfolders (hidden entries and links to folders left out); an archive is
// extracted into a folder of its own, "PlumetZip/<UUID>" in the private
// temporary root, and walked the same way. Nothing is sorted or de-duplicated.
//
// Extraction is guarded: an entry whose name is empty, absolute or has a
// ".." component, more entries or more bytes than the limits allow fail the
// whole archive like a damaged one, and its folder is removed at once. Only
// regular files and folders are written, files 0600 and folders 0700; links,
// devices and FIFOs are passed over.
//
// Threading: any thread; nothing is shared between calls.
namespace URLExpander {

// png, jpg, jpeg, gif, webp, heic, bmp, tiff, svg (compared lower-cased).
const QSet<QString>& imageExtensions();

struct Limits {
    qint64 maxEntries = 10'000;
    qint64 maxBytes = qint64(2) * 1024 * 1024 * 1024;
};

// <private root>/PlumetZip.
QString zipExtractionDirectory();

struct Options {
    QString extractionDirectory = zipExtractionDirectory();
    Limits limits;
};

// The image files among `urls`, in order. Non-file URLs and paths that do
// not exist are skipped.
QList<QUrl> expand(const QList<QUrl>& urls, const Options& options = Options());

// Removes the extraction folder with everything in it.
void cleanup(const QString& extractionDirectory = zipExtractionDirectory());

// Every regular file (or link to one) with an image extension below `folder`.
QList<QUrl> enumerateImages(const QString& folder);

// Extracts `archive` into a new folder and walks it; empty on failure.
QList<QUrl> extractZip(const QString& archive, const Options& options = Options());

}  // namespace URLExpander
