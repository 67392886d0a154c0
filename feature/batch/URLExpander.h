#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

#include "trace/records/CancelToken.h"

// Turns what the user hands over (files, folders, ZIP archives) into the
// flat list of image files the batch takes. Folders are walked with their
// subfolders (hidden entries and links to folders left out); an archive is
// extracted into a folder of its own, "PlumetZip/<UUID>" in the private
// temporary root, and walked the same way. The images of one folder come in
// name order; the items given keep theirs; nothing is de-duplicated.
//
// Extraction is guarded: an entry whose name is empty, absolute or has a
// ".." component, more entries or more bytes than the limits allow fail the
// whole archive like a damaged one, and its folder is removed at once. The
// limits hold for all archives of every call running at the same time in
// the process together; an archive's entries are checked from their headers
// (names, count, declared sizes) before any is written, and the bytes really
// written are counted as they go, so a header that understates its data is
// stopped at the cap. A call's share is given back when it ends. Only regular files
// and folders are written, files 0600 and folders 0700; links, devices and
// FIFOs are passed over.
//
// Threading: any thread; nothing is shared between calls. Extraction blocks
// for as long as the archive takes: run it off the GUI thread.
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
    // How far the call has come, 0 to 1, never going back: its items done,
    // an archive by its bytes written, first of those its headers declare
    // and, once the headers are outrun, of the room the cap leaves. Called
    // on the expanding thread, often, the last time with 1 before the call
    // gives back its share of the limits; may be empty.
    std::function<void(double fraction)> progress;
};

// An item given that yielded nothing, and why (a sentence for people).
struct Refusal {
    QUrl item;
    QString reason;
    bool operator==(const Refusal&) const = default;
};

struct Expansion {
    QList<QUrl> files;
    QList<Refusal> refused;
    // The folders its archives were extracted into: whoever drops the files
    // removes them.
    QStringList folders;
};

// The image files among `urls`, in order, and each given item that could not
// be taken: a non-file URL, a missing path, something that is no regular
// file or folder, a file of another type, an archive refused or unreadable
// (nothing of it is taken). Files inside folders and archives that are not
// images are passed over without a word. A cancelled token stops an
// extraction and the walk, and nothing of the call is kept: no files, no
// refusals, and the folders of its archives are removed.
Expansion expandReporting(const QList<QUrl>& urls, const Options& options = Options(),
                          const CancelToken& cancel = CancelToken());

// Why expandReporting would refuse `url` without opening it (not a local
// file, missing, no regular file or folder, another type); none for an
// image, a folder or an archive, which only their expansion can judge.
std::optional<QString> refusalWithoutOpening(const QUrl& url);

// The files of expandReporting alone.
QList<QUrl> expand(const QList<QUrl>& urls, const Options& options = Options());

// Removes the extraction folder with everything in it.
void cleanup(const QString& extractionDirectory = zipExtractionDirectory());

// Every regular file (or link to one) with an image extension below `folder`.
QList<QUrl> enumerateImages(const QString& folder);

// Extracts `archive` into a new folder and walks it; empty on failure.
QList<QUrl> extractZip(const QString& archive, const Options& options = Options());

}  // namespace URLExpander
